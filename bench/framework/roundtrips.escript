#!/usr/bin/env escript
%%! -hidden
%% Round trips per second of a trivial command through the framework's driver entry and
%% port-program loop, beside a NIF call and a minimal {packet,4} echo program as floors.
%% Usage: escript roundtrips.escript BUILD_DIR [N]
-mode(compile).

main([BuildDir]) -> main([BuildDir, "20000"]);
main([BuildDir, NText]) ->
    N = list_to_integer(NText),
    Tests = filename:join(BuildDir, "Common"),
    Bench = filename:join(BuildDir, "bench/framework"),
    ok = erl_ddll:load_driver(Tests, framework_test_drv),
    Drv = open_port({spawn_driver, "framework_test_drv"}, [binary]),
    Prog = program(filename:join(Tests, "framework_test_port")),
    Echo = program(filename:join(Bench, "packet4_echo")),
    load_nif(filename:join(Bench, "framework_bench_nif")),
    Call = {ping},
    io:format("~-36s ~12s ~12s~n", ["path (" ++ integer_to_list(N) ++ " sequential calls)",
                                     "calls/s", "us/call"]),
    report("NIF call (floor)", N, fun() -> framework_bench_nif:echo(Call) end),
    report("driver: ping through the entry", N, fun() -> request(Drv, Call) end),
    report("port program: {packet,4} echo (floor)", N, fun() -> echo(Echo, Call) end),
    report("port program: ping through the loop", N, fun() -> request(Prog, Call) end),
    halt(0);
main(_) ->
    io:format("usage: roundtrips.escript BUILD_DIR [N]~n"),
    halt(2).

program(Path) ->
    open_port({spawn_executable, Path}, [{packet, 4}, binary, exit_status]).

load_nif(Path) ->
    Source = "-module(framework_bench_nif). -export([echo/1]). -on_load(init/0).\n"
             "init() -> erlang:load_nif(\"" ++ Path ++ "\", 0).\n"
             "echo(_) -> erlang:nif_error(not_loaded).\n",
    Forms = forms(Source),
    {ok, Mod, Bin} = compile:forms(Forms),
    {module, Mod} = code:load_binary(Mod, "framework_bench_nif.erl", Bin).

forms(Source) ->
    {ok, Tokens, _} = erl_scan:string(Source),
    split_forms(Tokens, []).

split_forms([], Acc) -> lists:reverse(Acc);
split_forms(Tokens, Acc) ->
    {Form, [Dot | Rest]} = lists:splitwith(fun(T) -> element(1, T) =/= dot end, Tokens),
    {ok, Parsed} = erl_parse:parse_form(Form ++ [Dot]),
    split_forms(Rest, [Parsed | Acc]).

request(Port, Call) ->
    Ref = make_ref(),
    Self = self(),
    port_command(Port, term_to_binary({{Self, Ref}, Call})),
    receive {Port, {data, Data}} -> {{Self, Ref}, {ok}} = binary_to_term(Data) end.

echo(Port, Call) ->
    Bin = term_to_binary({{self(), make_ref()}, Call}),
    port_command(Port, Bin),
    receive {Port, {data, Bin}} -> ok end.

report(Label, N, Fun) ->
    [Fun() || _ <- lists:seq(1, 1000)],
    {Micros, _} = timer:tc(fun() -> loop(N, Fun) end),
    io:format("~-36s ~12b ~12.2f~n", [Label, N * 1000000 div max(Micros, 1), Micros / N]).

loop(0, _) -> ok;
loop(N, Fun) -> Fun(), loop(N - 1, Fun).
