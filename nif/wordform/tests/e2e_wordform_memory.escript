#!/usr/bin/env escript
%% What a job held when its caller was killed is given back by the library's own thread, not by
%% later calls: after 200 callers were killed while loading dictionaries of 4 MB, the node's
%% resident memory comes back to within 32 MB of where it stood, with no call of the library made
%% meanwhile (without the thread it stays 150 to 330 MB higher until other calls come by). The
%% thread runs while the module is loaded, ends once the module is purged and nothing waits, and
%% a new load starts it again. In a sanitizer build the node's allocator keeps the shadow and
%% quarantine of freed memory (some 50 MB here), which resident memory counts: there the figures
%% are shown and the thread's life is checked (its giving back is checked by the unit tests).
-mode(compile).

-define(ROUNDS, 8).
-define(CALLERS, 25).
-define(BOUND_MB, 32).
%% Waits that only a fault reaches (the thread gives back a gigabyte in well under a second of CPU).
-define(WAIT_MS, 60000).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_memory"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    load(),
    e2e_util:check("the library's thread runs while the module is loaded", true,
                   eventually(fun() -> reaper_threads() =:= 1 end)),
    Dict = wordform_dicts:dict([1], [wordform_dicts:level(I, 2 bsl 20, 12, []) || I <- [1, 2]]),
    %% One whole load first: the node's own memory for such calls, and the one category every
    %% load replaces, stand before it is measured.
    ok = lemma_core:add_categories_nif([{guid(1), high, {dict, Dict}}]),
    Before = rss_mb(),
    Killed = lists:sum([kill_callers_inside(Dict) || _ <- lists:seq(1, ?ROUNDS)]),
    Right = rss_mb(),
    Back = case sanitized() of
               false -> eventually(fun() -> rss_mb() =< Before + ?BOUND_MB end);
               true -> timer:sleep(2000), true  % the figures only
           end,
    io:format("~b callers killed inside their loads; resident ~b MB before, ~b MB right after, ~b MB "
              "after waiting~n", [Killed, Before, Right, rss_mb()]),
    e2e_util:check_true("callers killed inside their loads", Killed >= ?ROUNDS * ?CALLERS div 2),
    e2e_util:check("memory given back without a later call", true, Back),
    ok = lemma_core:clear_nif(),
    purge(),
    e2e_util:check("the thread ends once the module is purged", true,
                   eventually(fun() -> reaper_threads() =:= 0 end)),
    load(),
    e2e_util:check("a new load starts it again", true, eventually(fun() -> reaper_threads() =:= 1 end)),
    e2e_util:check("the new instance answers", {ok, {[], []}},
                   lemma_core:process_text_nif([guid(1)], <<"cat">>, <<>>, <<>>)),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

guid(N) -> wordform_dicts:guid(N).

load() ->
    {module, lemma_core} = code:ensure_loaded(lemma_core),
    e2e_util:check("load", ok, lemma_core:load(e2e_util:build_path("nif/wordform/wordform_nif"), [])).

purge() ->
    code:delete(lemma_core),
    code:purge(lemma_core).

%% Starts callers that load the dictionary again and again, replacing the one category, and kills
%% them all once each is inside a load: the number killed inside one.
kill_callers_inside(Dict) ->
    Callers = [spawn(fun() -> load_forever(Dict) end) || _ <- lists:seq(1, ?CALLERS)],
    Inside = [Pid || Pid <- Callers, eventually(fun() -> inside(Pid) end)],
    timer:sleep(rand:uniform(5)),
    [exit(Pid, kill) || Pid <- Callers],
    length(Inside).

load_forever(Dict) ->
    ok = lemma_core:add_categories_nif([{guid(1), high, {dict, Dict}}]),
    load_forever(Dict).

inside(Pid) ->
    case process_info(Pid, current_function) of
        {current_function, {lemma_core, _, _}} -> true;
        _ -> false
    end.

sanitized() -> string:find(os:getenv("LD_PRELOAD", ""), "libasan") =/= nomatch.

%% The node's resident memory in megabytes.
rss_mb() ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, "VmRSS:\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb) div 1024.

%% The node's threads named as the library names its own.
reaper_threads() ->
    Tasks = "/proc/" ++ os:getpid() ++ "/task/",
    {ok, Threads} = file:list_dir(Tasks),
    length([T || T <- Threads, {ok, <<"wordform_reaper\n">>} <- [file:read_file(Tasks ++ T ++ "/comm")]]).

%% Whether Pred() holds within ?WAIT_MS.
eventually(Pred) -> e2e_util:await(Pred, ?WAIT_MS) =:= true.
