#!/usr/bin/env escript
%%! -hidden
%% bloomset_nif on its largest inputs under the runtime's monitor of long schedules (10 ms):
%% every NIF whose work grows with its input, each call in a process of its own that does
%% nothing else, and for each call its wall time, the long schedules of that process (wall clock:
%% they count the time the OS gives the scheduler thread to others) and its longest stretch of
%% scheduler CPU time, garbage collection aside (what the end-to-end test bounds). The floor is
%% no long schedule at all, on a machine doing nothing else. The calls run twice: the first pass
%% takes fresh memory from the system (which on some virtual machines stalls a thread for
%% milliseconds per page now and then), the second reuses memory the process has had before.
%% Usage: escript long_schedules.escript BUILD_DIR [LEVEL_WORDS]
%%   LEVEL_WORDS sizes the list's one large level: 94196222 (the default) makes the largest
%%   level, 1,241,513,984 bytes, and the run then takes several GB of memory; 47098111 makes
%%   one of 620,756,992 bytes.
-mode(compile).

main([BuildDir]) -> main([BuildDir, "94196222"]);
main([BuildDir, WordsText]) ->
    Words = list_to_integer(WordsText),
    code:add_patha(filename:join(BuildDir, "nif/bloomset/erl")),
    code:add_patha(filename:join(BuildDir, "tests/erl")),
    ok = bloomset:load(filename:join(BuildDir, "nif/bloomset/bloomset_nif"), []),
    [pass(Pass, Words) || Pass <- ["first pass (fresh memory)", "second pass"]],
    halt(0).

pass(Title, Words) ->
    io:format("~n~s~n~-46s ~10s ~6s ~10s ~12s~n", [Title, "call", "wall ms", "long", "longest ms", "CPU max ms"]),
    Urls = [url(I) || I <- lists:seq(1, 20000)],
    Calls0 = [
        {"create_nif, the large level", create_nif, [big, [Words, 10]]},
        {"set_nif, 20,000 words", set_nif, [big, 0, Urls]},
        {"set_nif, 20,000 words into overflow levels", set_nif, [big, 1, Urls]},
        {"islist_nif, a url of 10,000,000 characters", islist_nif, [big, lists:duplicate(10000000, $u)]},
        {"create_nif, 1,000,000 small levels", create_nif, [many, lists:duplicate(1000000, 1)]},
        {"create_nif (empty lists to load into)", create_nif, [loaded, []]}],
    Long0 = [timed(C) || C <- Calls0],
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
    Long1 = [timed(C) || C <- Calls1],
    io:format("long schedules (10 ms or more) in bloomset NIFs: ~b (floor: 0)~n", [lists:sum(Long0 ++ Long1)]),
    erlang:garbage_collect().

url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".

%% Runs one call and prints its row: the number of its long schedules.
timed({Label, Nif, Args}) ->
    Self = self(),
    Monitor = spawn(fun() -> collect(Self, []) end),
    erlang:system_monitor(Monitor, [{long_schedule, 10}]),
    T0 = erlang:monotonic_time(microsecond),
    {_, Stretches} = e2e_util:cpu_stretches(fun() -> apply(bloomset, Nif, Args) end),
    Ms = (erlang:monotonic_time(microsecond) - T0) / 1000,
    erlang:system_monitor(undefined),
    Monitor ! {report, self()},
    Long = receive {events, E} -> E end,
    io:format("~-46s ~10.1f ~6b ~10b ~12.1f~n",
              [Label, Ms, length(Long), lists:max([0 | Long]), e2e_util:longest_ms(Stretches)]),
    length(Long).

%% The long schedules of every process but the bench's own (the call's process is the only busy
%% one).
collect(Test, Events) ->
    receive
        {monitor, Pid, long_schedule, Info} when Pid =/= Test ->
            collect(Test, [proplists:get_value(timeout, Info) | Events]);
        {monitor, _, long_schedule, _} -> collect(Test, Events);
        {report, To} -> To ! {events, Events}
    end.
