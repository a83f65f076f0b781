#!/usr/bin/env escript
%%! -noinput
%% Hands {packet, 4} request frames from standard input to a plaintext_drv port, so that the
%% benchmark can time the driver inside a real node. Requests pass as they are (the driver
%% answers whatever caller the request names); each reply is decoded, as a caller in the node
%% would decode it, and answered with five bytes: 1 for {ok, _} (else 0) and the reply's size.
%% Usage: escript plaintext_relay.escript DRIVER_DIR
-mode(compile).

main([Dir]) ->
    ok = erl_ddll:load_driver(Dir, plaintext_drv),
    Driver = open_port({spawn_driver, "plaintext_drv"}, [binary]),
    Io = open_port({fd, 0, 1}, [{packet, 4}, binary, eof]),
    relay(Driver, Io).

relay(Driver, Io) ->
    receive
        {Io, {data, Request}} -> port_command(Driver, Request), relay(Driver, Io);
        {Driver, {data, Reply}} ->
            Ok = case binary_to_term(Reply) of
                     {_, {ok, _}} -> 1;
                     _ -> 0
                 end,
            port_command(Io, <<Ok, (byte_size(Reply)):32>>),
            relay(Driver, Io);
        {Io, eof} -> halt(0)
    end.
