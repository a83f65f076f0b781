#!/usr/bin/env escript
%% bloomset_nif's bound on the overflow levels of one category, in a real node: a set_nif whose
%% word needs a level past the bound answers badarg as max_list_bytes does, the words before it
%% stay, and other categories go on; a copy keeps the bound. The default takes the 20,000 words
%% that the long-call tests put into a category of capacity 10 and stops a hundred thousand.
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("bloomset_levels_e2e"),
    code:add_patha(e2e_util:build_path("nif/bloomset/erl")),
    Lib = e2e_util:build_path("nif/bloomset/bloomset_nif"),
    e2e_util:check("load", ok, bloomset:load(Lib, [])),
    default_bound(),
    reload(Lib, [{max_overflow_levels, 3}]),
    bound_of_three(),
    reload(Lib, [{max_overflow_levels, 0}]),
    no_overflow_levels(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

badarg(F) ->
    try F() catch error:badarg -> badarg end.

url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".

reload(Lib, Settings) ->
    code:delete(bloomset),
    code:purge(bloomset),
    {module, bloomset} = code:load_file(bloomset),
    e2e_util:check("reload with " ++ lists:flatten(io_lib:format("~p", [Settings])), ok,
                   bloomset:load(Lib, Settings)).

%% Capacity 10 and the default of 4096 overflow levels: 30,000 words fit (about 3,000 levels),
%% 100,000 do not (10,000 levels).
default_bound() ->
    ok = bloomset:create_nif(d, [10, 10]),
    e2e_util:check("30,000 words within the default", ok,
                   bloomset:set_nif(d, 0, [url(I) || I <- lists:seq(1, 30000)])),
    e2e_util:check("100,000 words past the default", badarg,
                   badarg(fun() -> bloomset:set_nif(d, 0, [url(I) || I <- lists:seq(30001, 100000)]) end)),
    [e2e_util:check("kept " ++ url(I), {ok, [0]}, bloomset:islist_nif(d, url(I))) || I <- [1, 30000, 30001]],
    %% Full levels report some words they never took.
    Fresh = unreported(d, 1),
    e2e_util:check("full category refuses a fresh word", badarg,
                   badarg(fun() -> bloomset:set_nif(d, 0, [Fresh]) end)),
    e2e_util:check("a stored word is still ok", ok, bloomset:set_nif(d, 0, [url(1)])),
    e2e_util:check("another category takes it", ok, bloomset:set_nif(d, 1, [Fresh])),
    e2e_util:check("found there", {ok, [1]}, bloomset:islist_nif(d, Fresh)),
    ok = bloomset:create_nif(e, []),
    e2e_util:check("copy", ok, bloomset:copy_nif(e, d)),
    e2e_util:check("the copy refuses it too", badarg,
                   badarg(fun() -> bloomset:set_nif(e, 0, [Fresh]) end)),
    ok = bloomset:destroy_nif(d),
    ok = bloomset:destroy_nif(e).

%% The first word "fresh-N" from N on that no level of the list reports.
unreported(List, N) ->
    Word = "fresh-" ++ integer_to_list(N),
    case bloomset:islist_nif(List, Word) of
        {ok, []} -> Word;
        {ok, _} -> unreported(List, N + 1)
    end.

%% Capacity 1: the base level and three overflow levels hold four words.
bound_of_three() ->
    ok = bloomset:create_nif(t, [1, 1]),
    Words = ["a", "b", "c", "d", "e", "f"],
    e2e_util:check("fifth word past the bound", badarg, badarg(fun() -> bloomset:set_nif(t, 0, Words) end)),
    e2e_util:check("four words kept, the rest not",
                   [{ok, [0]}, {ok, [0]}, {ok, [0]}, {ok, [0]}, {ok, []}, {ok, []}],
                   [bloomset:islist_nif(t, W) || W <- Words]),
    e2e_util:check("modified", {ok, true}, bloomset:is_modified(t)),
    {ok, Levels} = bloomset:serialize_nif(t),
    e2e_util:check("base levels hold one word each", [1, 0], [E || {E, _, _} <- Levels]),
    e2e_util:check("other category", ok, bloomset:set_nif(t, 1, ["e", "f"])),
    e2e_util:check("other category holds both", [{ok, [1]}, {ok, [1]}],
                   [bloomset:islist_nif(t, W) || W <- ["e", "f"]]).

%% No overflow level at all: a category takes what its base level holds.
no_overflow_levels() ->
    ok = bloomset:create_nif(z, [1]),
    e2e_util:check("base level", ok, bloomset:set_nif(z, 0, ["a"])),
    e2e_util:check("no overflow level", badarg, badarg(fun() -> bloomset:set_nif(z, 0, ["b"]) end)),
    e2e_util:check("only the first", [{ok, [0]}, {ok, []}], [bloomset:islist_nif(z, W) || W <- ["a", "b"]]).
