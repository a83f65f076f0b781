#!/usr/bin/env escript
%% bloomset_nif's long calls in a real node: the same calls answered alike whether they run
%% uninterrupted or yield after every step (slice_microseconds = 1), no stretch of 10 ms or more
%% of scheduler CPU time in any NIF over large lists (CPU time, which the load of other processes
%% on the machine does not inflate; the wall-clock long schedules of the largest inputs are a
%% benchmark: bench/bloomset/long_schedules.escript), a caller that dies in the middle of a call
%% lets the others on, and the limits on a list's bytes and a level's hash count.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("bloomset_slices_e2e"),
    StubDir = e2e_util:build_path("nif/bloomset/erl"),
    code:add_patha(StubDir),
    Lib = e2e_util:build_path("nif/bloomset/bloomset_nif"),
    e2e_util:check("load", ok, bloomset:load(Lib, [])),
    Whole = scenario(),
    reload(Lib, [{slice_microseconds, 1}]),
    {Sliced, Yields} = counting_yields(fun scenario/0),
    e2e_util:check("answers alike in steps and uninterrupted", Whole, Sliced),
    e2e_util:check_true("the calls yielded (" ++ integer_to_list(Yields) ++ " times)", Yields > 100),
    dead_callers_let_others_on(),
    reload(Lib, []),
    no_long_stretches(),
    reload(Lib, [{max_list_bytes, 2000}]),
    list_bytes_bounded(),
    hash_counts_compared_whole(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

reload(Lib, Settings) ->
    code:delete(bloomset),
    code:purge(bloomset),
    {module, bloomset} = code:load_file(bloomset),
    ok = bloomset:load(Lib, Settings).

url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".

%% Every NIF whose work grows with its input, with inputs that take many steps when each step
%% is one unit of work; the answers in order.
scenario() ->
    Sizes = [1 + I rem 40 || I <- lists:seq(1, 300)] ++ [30000],
    ok = bloomset:create_nif(c, Sizes),
    Sets = [bloomset:set_nif(c, I rem 301, [url(J) || J <- lists:seq(I * 20, I * 20 + 19)])
            || I <- lists:seq(0, 400)],
    Queries = [bloomset:islist_nif(c, url(J)) || J <- lists:seq(0, 9000, 37)],
    Long = lists:duplicate(200000, $x),
    LongSet = bloomset:set_nif(c, 300, [Long]),
    LongQuery = bloomset:islist_nif(c, Long),
    {ok, Levels} = bloomset:serialize_nif(c),
    ok = bloomset:create_nif(d, []),
    Load = bloomset:deserialize_nif(d, Levels),
    ok = bloomset:create_nif(e, []),
    Form = term_to_binary(Levels),
    BLoad = bloomset:bdeserialize_nif(e, Form),
    ok = bloomset:create_nif(f, []),
    Copy = bloomset:copy_nif(f, c),
    Again = [bloomset:serialize_nif(N) || N <- [d, e]],
    CopyQueries = [bloomset:islist_nif(f, url(J)) || J <- lists:seq(0, 9000, 37)],
    Clear = bloomset:clear_nif(d),
    Destroy = [bloomset:destroy_nif(N) || N <- [c, d, e, f]],
    [Sets, Queries, LongSet, LongQuery, Levels, Load, BLoad, Copy, Again, CopyQueries, Clear,
     Destroy, byte_size(Form) > 65536].

%% Runs Fun in a process of its own, counting the times it was scheduled out (every trace
%% message of it delivered before they are counted).
counting_yields(Fun) ->
    Self = self(),
    Worker = spawn(fun() -> receive go -> Self ! {result, self(), Fun()} end end),
    erlang:trace(Worker, true, [running]),
    Worker ! go,
    receive {result, Worker, Result} -> ok end,
    Delivered = erlang:trace_delivered(Worker),
    receive {trace_delivered, Worker, Delivered} -> {Result, count_outs(Worker, 0)} end.

count_outs(Worker, N) ->
    receive {trace, Worker, out, _} -> count_outs(Worker, N + 1);
            {trace, Worker, _, _} -> count_outs(Worker, N)
    after 0 -> N
    end.

%% Large lists through every long NIF, each call in a process of its own that does nothing else
%% (its arguments made before it starts), with the scheduler CPU time of each stretch it ran: a
%% step is about a millisecond, and a NIF that holds its scheduler for 10 ms or more does so in
%% CPU time whatever else the machine runs. A thread may still lose its processor inside a
%% stretch in ways some virtual machines count as its CPU time (a page fault on fresh memory, the
%% virtual CPU taken away by its host: about 100 ms at times on a loaded machine, on a step here
%% or there), so a call fails only when it has such a stretch in each of up to five passes.
no_long_stretches() -> no_long_stretches(5, all).

no_long_stretches(Passes, Suspects) ->
    Long = [{I, Nif} || {I, Nif, Ms} <- long_stretches_of_one_pass(), Ms >= 10,
                        Suspects =:= all orelse lists:member({I, Nif}, Suspects)],
    case Long of
        [_ | _] when Passes > 1 ->
            io:format("stretches of 10 ms of CPU or more in ~p, once more~n", [Long]),
            no_long_stretches(Passes - 1, Long);
        _ -> e2e_util:check("no stretch of 10 ms of CPU in a bloomset NIF", [], Long)
    end.

%% [{Call, Nif, the longest stretch in ms of CPU}] of one pass over the calls.
long_stretches_of_one_pass() ->
    First = [
        nif(create_nif, [huge, [94196222]]),  % the largest level: 1,241,513,984 bytes
        nif(set_nif, [huge, 0, [url(I) || I <- lists:seq(1, 2000)]]),
        nif(destroy_nif, [huge]),
        nif(create_nif, [big, [1000000, 1000000, 10]]),  % two levels of 9.7 MB
        nif(set_nif, [big, 0, [url(I) || I <- lists:seq(1, 100000)]]),
        nif(set_nif, [big, 1, [url(I) || I <- lists:seq(1, 100000)]]),
        nif(set_nif, [big, 2, [url(I) || I <- lists:seq(1, 20000)]]),  % overflow levels
        nif(islist_nif, [big, lists:duplicate(2000000, $u)]),
        nif(create_nif, [loaded, []])],
    {ok, Levels} = bloomset:serialize_nif(big),
    Then = [
        nif(serialize_nif, [big]),
        nif(deserialize_nif, [loaded, Levels]),
        nif(bdeserialize_nif, [loaded, term_to_binary(Levels)]),
        nif(copy_nif, [loaded, big]),
        nif(create_nif, [many, lists:duplicate(100000, 1)]),
        nif(destroy_nif, [big]),
        nif(destroy_nif, [loaded]),
        nif(destroy_nif, [many])],
    Calls = [{I, Nif, Ms} || {I, {Nif, Ms}} <- lists:zip(lists:seq(1, length(First ++ Then)), First ++ Then)],
    io:format("longest stretch of each call, ms of CPU: ~w~n", [Calls]),
    Calls.

%% Calls bloomset:Nif(Args...) in a new process and waits for it: {Nif, the longest stretch in
%% milliseconds of CPU}.
nif(Nif, Args) ->
    {_, Stretches} = e2e_util:cpu_stretches(fun() -> apply(bloomset, Nif, Args) end),
    {Nif, e2e_util:longest_ms(Stretches)}.

%% A caller killed in the middle of a serialize (the list pinned) and one killed in the middle
%% of a set: the runtime frees their state, and a writer and a reader still get through.
dead_callers_let_others_on() ->
    ok = bloomset:create_nif(pinned, [5000000]),
    ok = bloomset:set_nif(pinned, 0, [url(I) || I <- lists:seq(1, 50000)]),
    Reader = spawn(fun() -> bloomset:serialize_nif(pinned) end),
    Writer = spawn(fun() -> bloomset:set_nif(pinned, 0, [url(I) || I <- lists:seq(1, 300000)]) end),
    e2e_util:check("killed inside serialize_nif", true, kill_inside(Reader, serialize_nif)),
    e2e_util:check("killed inside set_nif", true, kill_inside(Writer, set_nif)),
    Answer = call_to_end(fun() -> bloomset:set_nif(pinned, 0, ["after"]) end),
    e2e_util:check("a writer gets through after a dead reader", ok, Answer),
    e2e_util:check("a reader gets through", {ok, [0]},
                   call_to_end(fun() -> bloomset:islist_nif(pinned, "after") end)),
    ok = bloomset:destroy_nif(pinned).

%% Kills Pid once it runs the NIF (rescheduled steps keep its name).
kill_inside(Pid, Nif) ->
    case process_info(Pid, current_function) of
        {current_function, {bloomset, Nif, _}} -> exit(Pid, kill), true;
        undefined -> false;
        _ -> erlang:yield(), kill_inside(Pid, Nif)
    end.

%% Fun's answer in a process of its own, or {died, Reason}. No deadline in wall time, which the
%% load of a shared machine stretches: a call that never gets through holds the test until the
%% test's own time limit.
call_to_end(Fun) ->
    {Pid, Ref} = spawn_monitor(fun() -> exit({answer, Fun()}) end),
    receive {'DOWN', Ref, process, Pid, Reason} -> case Reason of {answer, R} -> R; _ -> {died, Reason} end end.

badarg(F) ->
    try F() catch error:badarg -> badarg end.

%% max_list_bytes = 2000: 1184-byte levels, two of which do not fit one list.
list_bytes_bounded() ->
    e2e_util:check("create past the bound", badarg, badarg(fun() -> bloomset:create_nif(m, [100, 100]) end)),
    e2e_util:check("create within the bound", ok, bloomset:create_nif(m, [100, 10])),
    Words = [url(I) || I <- lists:seq(1, 1000)],
    e2e_util:check("overflow level past the bound", badarg, badarg(fun() -> bloomset:set_nif(m, 1, Words) end)),
    e2e_util:check("words before the bound stay", {ok, [1]}, bloomset:islist_nif(m, url(1))),
    Two = [{1, 7, <<0:8000>>}, {1, 7, <<0:8008>>}],
    e2e_util:check("load past the bound", badarg, badarg(fun() -> bloomset:deserialize_nif(m, Two) end)),
    e2e_util:check("binary load past the bound", badarg,
                   badarg(fun() -> bloomset:bdeserialize_nif(m, term_to_binary(Two)) end)),
    e2e_util:check("large binary load past the bound", badarg,
                   badarg(fun() -> bloomset:bdeserialize_nif(m, term_to_binary([{1, 7, <<0:800000>>}])) end)),
    e2e_util:check("list kept after refused loads", {ok, [1]}, bloomset:islist_nif(m, url(1))).

%% A stored hash count is compared whole: none of these may pass for a small one.
hash_counts_compared_whole() ->
    [e2e_util:check("hash count " ++ integer_to_list(H), badarg,
                    badarg(fun() -> bloomset:deserialize_nif(m, [{1, H, <<0>>}]) end))
     || H <- [1 bsl 31, (1 bsl 32) + 1, (1 bsl 64) - 1]],
    e2e_util:check("binary form hash count -1", badarg,
                   badarg(fun() -> bloomset:bdeserialize_nif(m, term_to_binary([{1, -1, <<0>>}])) end)),
    e2e_util:check("a small count still loads", ok, bloomset:deserialize_nif(m, [{1, 3, <<0>>}])).
