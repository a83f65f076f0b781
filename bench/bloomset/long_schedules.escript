#!/usr/bin/env escript
%%! -hidden
%% bloomset_nif on its largest inputs under the runtime's monitor of long schedules (10 ms):
%% every NIF whose work grows with its input, each call in a process of its own that does
%% nothing else, and for each call the long schedules of that process and its wall time.
%% The floor is no long schedule at all. The calls run twice: the first pass takes fresh memory
%% from the system (which on some virtual machines stalls a thread for milliseconds per page
%% now and then), the second reuses memory the process has had before.
%% Usage: escript long_schedules.escript BUILD_DIR [LEVEL_WORDS]
%%   LEVEL_WORDS sizes the list's one large level: 94196222 (the default) makes the largest
%%   level, 1,241,513,984 bytes, and the run then takes several GB of memory; 47098111 makes
%%   one of 620,756,992 bytes.
-mode(compile).

main([BuildDir]) -> main([BuildDir, "94196222"]);
main([BuildDir, WordsText]) ->
    Words = list_to_integer(WordsText),
    code:add_patha(filename:join(BuildDir, "nif/bloomset/erl")),
    ok = bloomset:load(filename:join(BuildDir, "nif/bloomset/bloomset_nif"), []),
    [pass(Pass, Words) || Pass <- ["first pass (fresh memory)", "second pass"]],
    halt(0).

pass(Title, Words) ->
    Self = self(),
    Monitor = spawn(fun() -> collect(Self, []) end),
    erlang:system_monitor(Monitor, [{long_schedule, 10}]),
    Urls = [url(I) || I <- lists:seq(1, 20000)],
    Calls0 = [
        {"create_nif, the large level", create_nif, [big, [Words, 10]]},
        {"set_nif, 20,000 words", set_nif, [big, 0, Urls]},
        {"set_nif, 20,000 words into overflow levels", set_nif, [big, 1, Urls]},
        {"islist_nif, a url of 10,000,000 characters", islist_nif, [big, lists:duplicate(10000000, $u)]},
        {"create_nif, 1,000,000 small levels", create_nif, [many, lists:duplicate(1000000, 1)]},
        {"create_nif (empty lists to load into)", create_nif, [loaded, []]}],
    Timed0 = [timed(C) || C <- Calls0],
    {ok, Levels} = bloomset:serialize_nif(big),
    Form = term_to_binary(Levels),
    Calls1 = [
        {"serialize_nif", serialize_nif, [big]},
        {"deserialize_nif", deserialize_nif, [loaded, Levels]},
        {"bdeserialize_nif", bdeserialize_nif, [loaded, Form]},
        {"copy_nif", copy_nif, [loaded, big]},
        {"destroy_nif, the large list", destroy_nif, [big]},
        {"destroy_nif, the loaded copy", destroy_nif, [loaded]},
        {"destroy_nif, 1,000,000 small levels", destroy_nif, [many]}],
    Timed1 = [timed(C) || C <- Calls1],
    erlang:system_monitor(undefined),
    Monitor ! {report, self()},
    Events = receive {events, E} -> E end,
    io:format("~n~s~n~-46s ~10s ~8s ~10s~n", [Title, "call", "wall ms", "long", "longest ms"]),
    [report(Label, Ms, [T || {P, T} <- Events, P =:= Pid]) || {Label, Pid, Ms} <- Timed0 ++ Timed1],
    Ours = length([P || {P, _} <- Events, lists:keymember(P, 2, Timed0 ++ Timed1)]),
    io:format("long schedules (10 ms or more) in bloomset NIFs: ~b (floor: 0)~n", [Ours]),
    erlang:garbage_collect().

url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".

timed({Label, Nif, Args}) ->
    Self = self(),
    Pid = spawn(fun() -> receive go -> ok end,
                         T0 = erlang:monotonic_time(microsecond),
                         _ = apply(bloomset, Nif, Args),
                         Self ! {self(), (erlang:monotonic_time(microsecond) - T0) / 1000}
                end),
    Pid ! go,
    receive {Pid, Ms} -> {Label, Pid, Ms} end.

report(Label, Ms, Timeouts) ->
    io:format("~-46s ~10.1f ~8b ~10b~n", [Label, Ms, length(Timeouts), lists:max([0 | Timeouts])]).

collect(Test, Events) ->
    receive
        {monitor, Pid, long_schedule, Info} ->
            collect(Test, [{Pid, proplists:get_value(timeout, Info)} | Events]);
        {report, To} -> To ! {events, Events}
    end.
