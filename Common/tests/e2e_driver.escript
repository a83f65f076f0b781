#!/usr/bin/env escript
%%! -hidden
%% The production driver entry, loaded into this node with the test command object:
%% replies to the exact caller, pipelining, two ports, malformed outputs and closing ports
%% with jobs in flight. CTest runs it with the default async pool and with ERL_FLAGS="+A 8".
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_driver"),
    Drv = e2e_util:build_path("Common/framework_test_drv.so"),
    banner_printed_once(Drv),
    e2e_util:load_driver(Drv),
    P = e2e_util:open_driver("framework_test_drv"),
    replies(P),
    pipelined(P, 200),
    two_ports(),
    malformed(P),
    close_with_jobs_in_flight(),
    logging_from_the_open_string(),
    e2e_util:check("still serving", {ok}, e2e_util:call(P, {ping})),
    e2e_util:finish().

replies(P) ->
    C = fun(Label, Expected, Call) -> e2e_util:check(Label, Expected, e2e_util:call(P, Call)) end,
    C("void", {ok}, {ping}),
    C("void as list", {ok}, [ping]),
    C("name as string", {ok}, {"ping"}),
    C("name as binary", {ok}, {<<"ping">>}),
    C("one argument", {ok, "hello"}, {echo, "hello"}),
    C("one argument, extra ignored", {ok, "x"}, {echo, "x", "y"}),
    C("binary", {ok, <<1, 2, 3>>}, {echo_binary, <<1, 2, 3>>}),
    C("two arguments", {ok, 5}, {add, {2, 3}}),
    C("two arguments as list", {ok, 302}, {add, [2, 300]}),
    C("reply written in pieces", {ok, lists:seq(0, 255) ++ lists:seq(0, 43)},
      {bytes_in_pieces, 300}),
    %% Erlang sends a list of bytes as a string, which is no argument list.
    C("two arguments as a byte list", {error, badarg, "Bad arg(s) - tuple"}, {add, [2, 3]}),
    C("two arguments, no tuple", {error, badarg, "Bad arg(s) - tuple"}, {add, 2}),
    C("two arguments, second missing", {error, badarg, "Bad arg(s) - Bad parameter: p2(Pi)"},
      {add, {2}}),
    C("argument of the wrong kind",
      {error, badarg, "Bad arg(s) - Bad parameter: p1(P13binary_buffer)"}, {echo_binary, 7}),
    C("port exception", {error, test_failure, "broken"}, {fail, "broken"}),
    C("bare port exception", {error, bare_failure, ""}, {fail_bare}),
    C("standard exception", {error, stlerror, "index out of range"}, {stl_fail}),
    C("other exception", {error, stlerror, "unknown exception"}, {unknown_fail}),
    C("unknown command", {error, notfound, "cmd: nope%s - Unregistered function"}, {'nope%s'}),
    C("not a call", {error, notfound, "cmd:  - Unregistered function"}, ping).

pipelined(P, N) ->
    Refs = [{e2e_util:send_request(P, {echo, integer_to_list(I)}), I} || I <- lists:seq(1, N)],
    Got = [receive_reply(P, Ref) || {Ref, _} <- Refs],
    Want = [{ok, integer_to_list(I)} || {_, I} <- Refs],
    e2e_util:check("200 pipelined requests answered", Want, Got).

%% Replies may come in any order: pick the one for Ref.
receive_reply(P, Ref) ->
    Self = self(),
    receive
        {P, {data, Data}} when is_binary(Data) ->
            case binary_to_term(Data) of
                {{Self, Ref}, Body} -> Body;
                Other -> self() ! {P, {data, term_to_binary(Other)}}, receive_reply(P, Ref)
            end
    after 10000 -> timeout
    end.

two_ports() ->
    A = e2e_util:open_driver("framework_test_drv"),
    B = e2e_util:open_driver("framework_test_drv"),
    RA = e2e_util:send_request(A, {echo, "a"}),
    RB = e2e_util:send_request(B, {echo, "b"}),
    e2e_util:check("port b answers on b", {ok, "b"}, e2e_util:await_reply(B, RB, 5000)),
    e2e_util:check("port a answers on a", {ok, "a"}, e2e_util:await_reply(A, RA, 5000)),
    port_close(A),
    port_close(B).

malformed(P) ->
    Ref = make_ref(),
    Whole = term_to_binary({{self(), Ref}, {echo, "abcdef"}}),
    Cut = binary:part(Whole, 0, byte_size(Whole) - 3),
    port_command(P, Cut),
    e2e_util:check("cut-short argument answers badarg",
                   {error, badarg, "Bad arg(s) - the term ends early"},
                   e2e_util:await_reply(P, Ref, 5000)),
    %% Nothing to answer: no output, no caller, a caller cut short, a 4 GiB binary length.
    port_command(P, <<>>),
    port_command(P, <<131>>),
    port_command(P, binary:part(Whole, 0, 12)),
    port_command(P, <<131, 109, 255, 255, 255, 255, 1, 2, 3>>),
    Ref2 = make_ref(),
    Huge = term_to_binary({{self(), Ref2}, {echo_binary, <<1, 2, 3>>}}),
    Patched = patch_binary_length(Huge),
    port_command(P, Patched),
    case e2e_util:await_reply(P, Ref2, 5000) of
        {error, badarg, _} -> e2e_util:check_true("huge length answers badarg", true);
        Other -> e2e_util:check("huge length answers badarg", badarg, Other)
    end,
    e2e_util:check("nothing else answered", [], drain(P)),
    e2e_util:check("serving after malformed outputs", {ok, "x"}, e2e_util:call(P, {echo, "x"})).

%% The binary <<1,2,3>> sits at the end: its 4-byte length precedes its bytes.
patch_binary_length(Bin) ->
    Head = binary:part(Bin, 0, byte_size(Bin) - 7),
    <<Head/binary, 16#7f, 16#ff, 16#ff, 16#ff, 1, 2, 3>>.

drain(P) ->
    receive {P, {data, D}} -> [binary_to_term(D) | drain(P)] after 300 -> [] end.

close_with_jobs_in_flight() ->
    Ports = [e2e_util:open_driver("framework_test_drv") || _ <- lists:seq(1, 5)],
    [e2e_util:send_request(Q, {sleep, 100}) || Q <- Ports, _ <- lists:seq(1, 4)],
    [port_close(Q) || Q <- Ports],
    timer:sleep(700),
    Q2 = e2e_util:open_driver("framework_test_drv"),
    e2e_util:check("node serves after ports closed with jobs in flight", {ok},
                   e2e_util:call(Q2, {ping})),
    port_close(Q2).

%% "log=on path=..." in the open string starts a log file named after the runtime's
%% executable; an opening without "log=on" switches logging off for the whole driver.
logging_from_the_open_string() ->
    Dir = filename:join(os:getenv("GATEWAY_BUILD_DIR"), "Common/e2e_driver_logs"),
    os:cmd("rm -rf '" ++ Dir ++ "'"),
    ok = file:make_dir(Dir),
    L = e2e_util:open_driver("framework_test_drv", "log=on path=" ++ Dir ++ " level=error"),
    e2e_util:call(L, {'unknown\ncommand'}),
    [Log] = filelib:wildcard(filename:join(Dir, "beam.smp.*.log")),
    {ok, Text} = file:read_file(Log),
    e2e_util:check_true("not-found line logged, escaped",
                        binary:match(Text, <<"[E] cmd: unknown\\x0acommand - Unregistered function\r\n">>)
                            =/= nomatch),
    Off = e2e_util:open_driver("framework_test_drv"),
    e2e_util:call(L, {'after'}),
    {ok, Text2} = file:read_file(Log),
    e2e_util:check("an opening without log=on switches logging off", Text, Text2),
    port_close(L),
    port_close(Off).

%% The banner goes to the runtime's standard output at load, once: checked in a child node.
banner_printed_once(Drv) ->
    Erl = os:find_executable("erl"),
    Dir = filename:dirname(Drv),
    Eval = "erl_ddll:load_driver(\"" ++ Dir ++ "\", framework_test_drv),"
           "P1 = open_port({spawn_driver, \"framework_test_drv\"}, [binary]),"
           "P2 = open_port({spawn_driver, \"framework_test_drv\"}, [binary]),"
           "port_close(P1), port_close(P2), halt().",
    Out = os:cmd(Erl ++ " -noshell -eval '" ++ Eval ++ "'"),
    e2e_util:check("banner printed once", "[drv]driverinit - framework_test_drv\r\n", Out).
