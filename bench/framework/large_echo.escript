#!/usr/bin/env escript
%%! -hidden
%% Large requests and replies through the framework, beside their floors, in one run:
%%   echo_binary of 1 MiB and 10 MiB through the driver entry (framework_test_drv) beside the
%%   node's own term_to_binary + binary_to_term of the same request and reply;
%%   the same through the port-program loop (framework_test_port) beside a minimal C
%%   {packet,4} echo program carrying the same request;
%%   minor page faults per 10 MiB echo in steady state, of the node (driver) and of the port
%%   program, read from /proc/PID/stat as getrusage counts them.
%% Each figure is the median of its rounds; the two sides of a pair alternate round by round.
%% Usage: escript large_echo.escript BUILD_DIR [ROUNDS]
-mode(compile).

main([BuildDir]) -> main([BuildDir, "30"]);
main([BuildDir, RoundsText]) ->
    Rounds = list_to_integer(RoundsText),
    Tests = filename:join(BuildDir, "Common"),
    ok = erl_ddll:load_driver(Tests, framework_test_drv),
    Drv = open_port({spawn_driver, "framework_test_drv"}, [binary]),
    Prog = program(filename:join(Tests, "framework_test_port")),
    Echo = program(filename:join(BuildDir, "bench/framework/packet4_echo")),
    io:format("~-44s ~10s ~10s ~8s~n", ["path (median of " ++ integer_to_list(Rounds) ++ " rounds)",
                                        "ms", "floor ms", "ratio"]),
    Results = [measure(Size, Rounds, Drv, Prog, Echo) || Size <- [1 bsl 20, 10 bsl 20]],
    [report(R) || R <- lists:append(Results)],
    Big = binary:copy(<<"0123456789abcdef">>, (10 bsl 20) div 16),
    io:format("~nminor page faults per 10 MiB echo, steady state:~n"),
    io:format("  node, driver echo                  ~10.1f~n",
              [faults(os:getpid(), fun() -> request(Drv, {echo_binary, Big}) end, Rounds)]),
    io:format("  node, node's own encode + decode   ~10.1f~n",
              [faults(os:getpid(), fun() -> node_floor(Big) end, Rounds)]),
    {os_pid, ProgPid} = erlang:port_info(Prog, os_pid),
    io:format("  port program, echo through the loop ~9.1f~n",
              [faults(integer_to_list(ProgPid), fun() -> request(Prog, {echo_binary, Big}) end, Rounds)]),
    {os_pid, EchoPid} = erlang:port_info(Echo, os_pid),
    io:format("  C {packet,4} echo program          ~10.1f~n",
              [faults(integer_to_list(EchoPid), fun() -> echo(Echo, {echo_binary, Big}) end, Rounds)]),
    halt(0);
main(_) ->
    io:format("usage: large_echo.escript BUILD_DIR [ROUNDS]~n"),
    halt(2).

program(Path) ->
    open_port({spawn_executable, Path}, [{packet, 4}, binary, exit_status]).

measure(Size, Rounds, Drv, Prog, Echo) ->
    Payload = rand:bytes(Size),
    Call = {echo_binary, Payload},
    Label = integer_to_list(Size bsr 20) ++ " MiB",
    {DrvMs, FloorMs} = pairs(fun() -> request(Drv, Call) end, fun() -> node_floor(Payload) end, Rounds),
    {ProgMs, EchoMs} = pairs(fun() -> request(Prog, Call) end, fun() -> echo(Echo, Call) end, Rounds),
    [{"driver echo_binary, " ++ Label, DrvMs, FloorMs},
     {"port program echo_binary, " ++ Label, ProgMs, EchoMs}].

report({Label, Ms, FloorMs}) ->
    io:format("~-44s ~10.3f ~10.3f ~8.2f~n", [Label, Ms, FloorMs, Ms / FloorMs]).

%% Medians of the two, one round of each in turn after a warm-up.
pairs(A, B, Rounds) ->
    _ = [{A(), B()} || _ <- lists:seq(1, 3)],
    Times = [{ms(A), ms(B)} || _ <- lists:seq(1, Rounds)],
    {median([X || {X, _} <- Times]), median([Y || {_, Y} <- Times])}.

ms(Fun) ->
    {Micros, _} = timer:tc(Fun),
    Micros / 1000.

median(List) -> lists:nth((length(List) + 1) div 2, lists:sort(List)).

%% What the node itself spends on the same request and reply.
node_floor(Payload) ->
    Ref = make_ref(),
    Request = term_to_binary({{self(), Ref}, {echo_binary, Payload}}),
    {{_, _}, {echo_binary, P}} = binary_to_term(Request),
    Reply = term_to_binary({{self(), Ref}, {ok, P}}),
    {_, {ok, _}} = binary_to_term(Reply).

request(Port, Call) ->
    Ref = make_ref(),
    Self = self(),
    port_command(Port, term_to_binary({{Self, Ref}, Call})),
    receive {Port, {data, Data}} -> {{Self, Ref}, {ok, _}} = binary_to_term(Data) end.

echo(Port, Call) ->
    Bin = term_to_binary({{self(), make_ref()}, Call}),
    port_command(Port, Bin),
    receive {Port, {data, Data}} -> {_, _} = binary_to_term(Data) end.

faults(OsPid, Fun, Rounds) ->
    [Fun() || _ <- lists:seq(1, 5)],
    erlang:garbage_collect(),
    Before = minflt(OsPid),
    [begin Fun(), erlang:garbage_collect() end || _ <- lists:seq(1, Rounds)],
    (minflt(OsPid) - Before) / Rounds.

%% Field 10 of /proc/PID/stat: the minor faults of the process so far.
minflt(OsPid) ->
    {ok, Stat} = file:read_file("/proc/" ++ OsPid ++ "/stat"),
    [_, AfterName] = binary:split(Stat, <<") ">>),
    Fields = binary:split(AfterName, <<" ">>, [global]),
    binary_to_integer(lists:nth(8, Fields)).
