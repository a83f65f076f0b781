#!/usr/bin/env escript
%%! -hidden
%% wordform_nif's largest jobs (nif/wordform/tests/wordform_jobs.erl: 8 MiB scanned for 100
%% categories, 200,000 phrases built, a 1,000,000-ideograph run split, 5,000 words scored in
%% 50,000 levels, a 100 MB dictionary file loaded) under the runtime's monitor of long schedules
%% (10 ms), each in a process of its own that does nothing else: its wall time, its long
%% schedules (wall clock: they count the time the OS gives the scheduler thread to others) and
%% the longest stretch of scheduler CPU time, garbage collection aside (what the end-to-end test
%% bounds, at sizes of a few megabytes: nif/wordform/tests/e2e_wordform_slices.escript). The
%% floor is no long schedule at all, on a machine doing nothing else. The jobs run twice: the
%% first pass takes fresh memory from the system, the second reuses it.
%% Usage: escript long_schedules.escript BUILD_DIR
-mode(compile).

main([BuildDir]) ->
    code:add_patha(filename:join(BuildDir, "nif/wordform/erl")),
    code:add_patha(filename:join(BuildDir, "tests/erl")),
    ok = lemma_core:load(filename:join(BuildDir, "nif/wordform/wordform_nif"), [{max_dict_levels, 50000}]),
    Dir = string:trim(os:cmd("mktemp -d")),
    #{jobs := Jobs} = wordform_jobs:large(Dir),
    [pass(Pass, Jobs) || Pass <- ["first pass (fresh memory)", "second pass"]],
    wordform_jobs:done(),
    os:cmd("rm -rf " ++ Dir),
    halt(0).

pass(Title, Jobs) ->
    io:format("~n~s~n~-40s ~10s ~6s ~10s ~12s~n", [Title, "job", "wall ms", "long", "longest ms", "CPU max ms"]),
    Rows = [job(Label, F) || {Label, F} <- Jobs],
    io:format("long schedules (10 ms or more) in wordform jobs: ~b (floor: 0)~n", [lists:sum(Rows)]).

job(Label, F) ->
    Self = self(),
    Monitor = spawn(fun() -> collect(Self, []) end),
    erlang:system_monitor(Monitor, [{long_schedule, 10}]),
    T0 = erlang:monotonic_time(microsecond),
    {ok, Stretches} = e2e_util:cpu_stretches(F),
    Ms = (erlang:monotonic_time(microsecond) - T0) / 1000,
    erlang:system_monitor(undefined),
    Monitor ! {report, self()},
    Long = receive {events, E} -> E end,
    io:format("~-40s ~10.1f ~6b ~10b ~12.1f~n",
              [Label, Ms, length(Long), lists:max([0 | Long]), e2e_util:longest_ms(Stretches)]),
    length(Long).

%% The long schedules of every process but the test's own (the job's process is the only busy
%% one).
collect(Test, Events) ->
    receive
        {monitor, Pid, long_schedule, Info} when Pid =/= Test ->
            collect(Test, [proplists:get_value(timeout, Info) | Events]);
        {monitor, _, long_schedule, _} -> collect(Test, Events);
        {report, To} -> To ! {events, Events}
    end.
