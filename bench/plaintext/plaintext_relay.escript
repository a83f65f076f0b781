#!/usr/bin/env escript
%%! -noinput
%% Hands {packet, 4} request frames from standard input to a plaintext_drv port, so that the
%% benchmark can time the driver inside a real node. Requests pass as they are (the driver
%% answers whatever caller the request names); each reply that reaches this process is
%% answered with its size and its first 256 bytes, enough to tell {ok, _} from an error
%% (writing multi-megabyte texts back through a pipe would measure the pipe).
%% Usage: escript plaintext_relay.escript DRIVER_DIR
-mode(compile).

main([Dir]) ->
    ok = erl_ddll:load_driver(Dir, plaintext_drv),
    %% The 20 MB documents give texts past the default max_text_bytes: they are timed whole.
    Driver = open_port({spawn_driver, "plaintext_drv max_text_bytes=1073741824"}, [binary]),
    Io = open_port({fd, 0, 1}, [{packet, 4}, binary, eof]),
    relay(Driver, Io).

relay(Driver, Io) ->
    receive
        {Io, {data, Request}} -> port_command(Driver, Request), relay(Driver, Io);
        {Driver, {data, Reply}} ->
            Head = binary:part(Reply, 0, min(256, byte_size(Reply))),
            port_command(Io, <<(byte_size(Reply)):32, Head/binary>>),
            relay(Driver, Io);
        {Io, eof} -> halt(0)
    end.
