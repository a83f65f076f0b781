#!/usr/bin/env escript
%%! -hidden
%% The production driver entry, loaded into this node with the test command object:
%% replies to the exact caller, pipelining, two ports, malformed outputs and closing ports
%% with jobs in flight, busy ports and the node's peak memory under a stream of large
%% requests, callers whose references cannot be answered, compressed requests.
%% CTest runs it with the default async pool and with ERL_FLAGS="+A 8".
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
    closed_ports_jobs_are_skipped(),
    large_jobs_of_closed_ports_are_freed(),
    busy_above_max_queued_bytes(),
    smallest_bound_frees_the_port(),
    queued_bytes_bound_the_peak_memory(),
    unusable_callers(P),
    compressed_requests(P),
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

%% Thirty jobs queued on a port that then closes, each held until a gate file exists, which
%% it does only once the port has closed: the jobs still queued are skipped, not run, so
%% another port is not answered after their whole run time. At most one job per
%% asynchronous thread can have begun before the close; the command object counts the ones
%% that began.
closed_ports_jobs_are_skipped() ->
    Gate = closed_gate("skipped"),
    A = e2e_util:open_driver("framework_test_drv"),
    {ok} = e2e_util:call(A, {name, "closed with jobs queued"}),
    [e2e_util:send_request(A, {await_gate, Gate}) || _ <- lists:seq(1, 30)],
    timer:sleep(50),
    port_close(A),
    ok = file:write_file(Gate, <<>>),
    B = e2e_util:open_driver("framework_test_drv"),
    e2e_util:check("other port answered after a closed port's jobs", {ok},
                   e2e_util:call(B, {ping}, 60000)),
    Began = retired_gates(B, "closed with jobs queued", 6000),
    e2e_util:check_true("closed port's queued jobs skipped (" ++ integer_to_list(Began) ++
                            " of 30 begun)",
                        Began >= 0 andalso Began =< erlang:system_info(thread_pool_size)),
    file:delete(Gate),
    port_close(B).

%% A gate file that does not exist yet.
closed_gate(Name) ->
    Gate = filename:join("/tmp", "e2e_driver_gate_" ++ Name ++ "_" ++ os:getpid()),
    file:delete(Gate),
    Gate.

%% The gates the command object of a closed port began, once its last job has ended; -1 when
%% it has not gone after Tries looks.
retired_gates(_P, _Name, 0) -> -1;
retired_gates(P, Name, Tries) ->
    case e2e_util:call(P, {retired_gates, Name}, 60000) of
        {ok, -1} -> timer:sleep(10), retired_gates(P, Name, Tries - 1);
        {ok, Began} -> Began
    end.

%% Ports closed with large requests queued: every request binary and reply is let go.
large_jobs_of_closed_ports_are_freed() ->
    erlang:garbage_collect(),
    Before = erlang:memory(binary),
    Ports = [e2e_util:open_driver("framework_test_drv") || _ <- lists:seq(1, 4)],
    [e2e_util:send_request(Q, {echo_binary, binary:copy(<<I>>, 4 bsl 20)})
     || Q <- Ports, I <- lists:seq(1, 4)],
    [port_close(Q) || Q <- Ports],
    drain_all(),
    After = settled_binary_memory(Before, 50),
    e2e_util:check_true("binaries of closed ports' jobs freed (" ++ integer_to_list(After - Before) ++ " bytes left)",
                        After - Before < 1 bsl 20).

drain_all() -> receive _ -> drain_all() after 500 -> ok end.

settled_binary_memory(_Before, 0) -> erlang:memory(binary);
settled_binary_memory(Before, Tries) ->
    erlang:garbage_collect(),
    case erlang:memory(binary) of
        Now when Now - Before < 1 bsl 20 -> Now;
        _ -> timer:sleep(100), settled_binary_memory(Before, Tries - 1)
    end.

%% Past max_queued_bytes the port is busy: port_command would suspend the sender, and with
%% nosuspend it answers false; once the jobs are done it takes requests again. The jobs wait
%% for a gate that opens only after the busy port has been tried.
busy_above_max_queued_bytes() ->
    Gate = closed_gate("busy"),
    P = e2e_util:open_driver("framework_test_drv", "max_queued_bytes=3000"),
    Pad = binary:copy(<<0>>, 1000),
    Refs = [e2e_util:send_request(P, {await_gate, Gate, Pad}) || _ <- lists:seq(1, 3)],
    Extra = term_to_binary({{self(), make_ref()}, {ping}}),
    e2e_util:check("busy port refuses nosuspend", false, erlang:port_command(P, Extra, [nosuspend])),
    ok = file:write_file(Gate, <<>>),
    e2e_util:check("queued jobs answered", [{ok, true} || _ <- Refs], [receive_reply(P, R) || R <- Refs]),
    e2e_util:check("port takes requests again", true, erlang:port_command(P, Extra, [nosuspend])),
    drain_all(),
    file:delete(Gate),
    port_close(P).

%% With the smallest bound every request marks the port busy, and its answer frees it again:
%% a port whose jobs are all done takes the next request at once.
smallest_bound_frees_the_port() ->
    P = e2e_util:open_driver("framework_test_drv", "max_queued_bytes=1"),
    Round = fun(_) ->
                Ref = make_ref(),
                case erlang:port_command(P, term_to_binary({{self(), Ref}, {echo, "x"}}), [nosuspend]) of
                    true -> e2e_util:await_reply(P, Ref, 10000);
                    false -> busy
                end
            end,
    e2e_util:check("max_queued_bytes=1: free again after each answer", [{ok, "x"}, {ok, "x"}, {ok, "x"}],
                   [Round(I) || I <- lists:seq(1, 3)]),
    port_close(P).

%% A sender that never waits, 100 requests of 1 MiB behind slow jobs: with max_queued_bytes
%% at 8 MiB the node's peak memory (VmHWM) grows by far less than the 100 MiB sent (about
%% 70 MiB without the bound on one async thread).
queued_bytes_bound_the_peak_memory() ->
    P = e2e_util:open_driver("framework_test_drv", "max_queued_bytes=8388608"),
    Payload = binary:copy(<<7>>, 1 bsl 20),
    erlang:garbage_collect(),
    reset_peak(),
    Start = peak_kb(),
    Self = self(),
    Sender = spawn_link(fun() ->
                            [port_command(P, term_to_binary({{Self, make_ref()}, {sleep, 30, Payload}}))
                             || _ <- lists:seq(1, 100)],
                            Self ! sent
                        end),
    receive sent -> ok after 120000 -> exit(Sender, kill) end,
    Replies = count_replies(P, 0, 100),
    Grown = (peak_kb() - Start) div 1024,
    e2e_util:check("100 queued requests answered", 100, Replies),
    e2e_util:check_true("peak memory grew by " ++ integer_to_list(Grown) ++ " MiB for 100 MiB sent",
                        Grown < 32),
    port_close(P).

%% The replies that come: each of the Expected ones however late, then any more within 5 s.
count_replies(P, N, Expected) ->
    Wait = if N < Expected -> 120000; true -> 5000 end,
    receive {P, {data, _}} -> count_replies(P, N + 1, Expected) after Wait -> N end.

reset_peak() -> file:write_file("/proc/" ++ os:getpid() ++ "/clear_refs", "5").

peak_kb() ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, "VmHWM:\\s+(\\d+)", [{capture, all_but_first, list}]),
    list_to_integer(Kb).

%% A reference of no words or more than five cannot be echoed in a reply: no answer, the port
%% serves on.
unusable_callers(P) ->
    [begin
         port_command(P, e2e_util:request_with_reference_words({ping}, Words)),
         e2e_util:check("no reply to a reference of " ++ integer_to_list(Words) ++ " words", [],
                        drain(P))
     end || Words <- [0, 6]],
    e2e_util:check("serving after unusable callers", {ok}, e2e_util:call(P, {ping})).

compressed_requests(P) ->
    Payload = binary:copy(<<"abc">>, 100000),
    Ref = make_ref(),
    Bin = term_to_binary({{self(), Ref}, {echo_binary, Payload}}, [compressed]),
    e2e_util:check_true("request is compressed", byte_size(Bin) < 10000),
    port_command(P, Bin),
    e2e_util:check("compressed request answered", {ok, Payload}, e2e_util:await_reply(P, Ref, 5000)).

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
