#!/usr/bin/env escript
%% wordform_nif's dictionary side gives its scheduler back whatever the input: no stretch of the
%% calling process (scheduled in to scheduled out) takes 20 ms of scheduler CPU time while
%% dictionaries with huge members are loaded, overlong word-list items are refused, and categories
%% holding hundreds of megabytes are dropped by every call that drops them. CPU time, unlike wall
%% time, does not grow when other work shares the machine. Also: the default build limit serves a
%% word list of 160 distinct weights.
-mode(compile).

-define(MAX_STRETCH_US, 20000).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_dict_stretches"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    e2e_util:check("load", ok, lemma_core:load(e2e_util:build_path("nif/wordform/wordform_nif"), [])),
    dictionary_records(),
    word_list_items(),
    build_limit(),
    dropping_calls(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

guid(N) -> wordform_dicts:guid(N).
dict_bytes(Term) -> wordform_dicts:dict_bytes(Term).
level(Weight, Bytes, HCount, Words) -> wordform_dicts:level(Weight, Bytes, HCount, Words).

matched(Guids, Text) ->
    {ok, {Matched, _}} = lemma_core:process_text_nif(Guids, Text, <<>>, <<>>),
    Matched.

%% A dictionary whose one level holds "cat", with `Extra` members before the usual three.
dict_with(Extra) ->
    dict_bytes(list_to_tuple(Extra ++ [{ver, "1.0"}, {tresh_hold, [1]}, {lvl, [level(1, 64, 12, ["cat"])]}])).

%% Each record the loader reads in pieces, however long its lists: loaded in short stretches,
%% and the dictionary found afterwards.
dictionary_records() ->
    Ints = lists:duplicate(5000000, 7),
    ManyMembers = [{n, I} || I <- lists:seq(1, 5000)],
    WideLevel = list_to_tuple(ManyMembers ++ tuple_to_list(level(1, 8, 12, []))),
    Cases = [{"5,000,000 thresholds", dict_bytes({{ver, "1.0"}, {tresh_hold, [1 | Ints]},
                                                  {lvl, [level(1, 64, 12, ["cat"])]}})},
             {"an unknown member of 5,000,000 elements", dict_with([{note, Ints}])},
             {"a 1 MB ver", dict_bytes({{ver, lists:duplicate(1000000, $v)}, {tresh_hold, [1]},
                                        {lvl, [level(1, 64, 12, ["cat"])]}})},
             {"1,000 levels of 5,000 members", dict_bytes({{ver, "1.0"}, {tresh_hold, [1]},
                                                           {lvl, [level(1, 64, 12, ["cat"]) |
                                                                  lists:duplicate(999, WideLevel)]}})}],
    [begin
         ok = lemma_core:clear_nif(),
         Load = fun() -> lemma_core:add_categories_nif([{guid(1), high, {dict, Bin}}]) end,
         short_stretches("loaded: " ++ Label, ok, Load),
         e2e_util:check("found after: " ++ Label, [guid(1)], matched([guid(1)], <<"a cat">>))
     end || {Label, Bin} <- Cases],
    ok = lemma_core:clear_nif().

%% Every call that drops categories gives their memory back in short stretches before it answers:
%% large loaded dictionaries (every page of their levels written), dictionaries built from lists
%% of many weights (a mapping per level) and many small categories.
dropping_calls() ->
    Big = dict_bytes({{ver, "1.0"}, {tresh_hold, [1]},
                      {lvl, [{{weight, 1}, {elements, 1}, {hcount, 12}, {data, binary:copy(<<255>>, 128 bsl 20)}}]}}),
    Small = dict_with([]),
    ManyWeights = [{"!cat", W} || W <- lists:seq(1, 160)],
    Fill = fun() ->
                   ok = lemma_core:add_categories_nif([{guid(10 + N), high, {dict, Big}} || N <- lists:seq(1, 3)]),
                   ok = lemma_core:add_categories_nif([{guid(20 + N), 1, {w, ManyWeights}} || N <- lists:seq(1, 3)]),
                   ok = lemma_core:add_categories_nif([{guid(1000 + N), high, {dict, Small}} || N <- lists:seq(1, 30000)])
           end,
    Everything = [guid(10 + N) || N <- lists:seq(1, 3)] ++ [guid(20 + N) || N <- lists:seq(1, 3)] ++
                     [guid(1000 + N) || N <- lists:seq(1, 30000)],
    Calls = [{"clear_nif", fun() -> lemma_core:clear_nif() end},
             {"clear_categories_nif", fun() -> lemma_core:clear_categories_nif() end},
             {"set_categories_nif", fun() -> lemma_core:set_categories_nif([{guid(2), high, {dict, Small}}]) end},
             {"del_categories_nif", fun() -> lemma_core:del_categories_nif(Everything) end}],
    [begin
         short_stretches("dropped: " ++ Label, ok, F, Fill),
         e2e_util:check("gone after: " ++ Label, [], matched([guid(11), guid(21), guid(1001)], <<"a cat">>))
     end || {Label, F} <- Calls],
    e2e_util:check("set after dropping", [guid(2)], matched([guid(2)], <<"a cat">>)),
    %% A list is found proper before any element is applied, its cells walked in pieces.
    Improper = lists:foldl(fun(_, Tail) -> [guid(2) | Tail] end, improper, lists:seq(1, 3000000)),
    short_stretches("an improper list of 3,000,000 GUIDs", badarg, fun() -> lemma_core:del_categories_nif(Improper) end),
    e2e_util:check("no element applied", [guid(2)], matched([guid(2)], <<"a cat">>)),
    ok = lemma_core:clear_nif().

%% A word or phrase of a word list is read and built within its slice: up to max_word_bytes
%% (16384 by default) it is built, a longer one answers badarg as soon as the limit is passed.
word_list_items() ->
    Longest = lists:append(lists:duplicate(5461, "!a ")) ++ "!a",
    16385 = length(Longest),
    Cases = [{"a 4,000,000-letter word", [$! | lists:duplicate(4000000, $a)], badarg},
             {"a 400,000-token phrase", lists:append(lists:duplicate(400000, "!a ")), badarg},
             {"a phrase of 16,385 bytes", Longest, badarg},
             {"a phrase of 16,384 bytes", tl(Longest), ok}],
    [short_stretches("word list: " ++ Label, Expected,
                     fun() -> lemma_core:add_categories_nif([{guid(3), 1, {w, [{"!cat", 1}, {Word, 2}]}}]) end)
     || {Label, Word, Expected} <- Cases],
    e2e_util:check("built beside a phrase of 16,384 bytes", [guid(3)], matched([guid(3)], <<"a cat">>)),
    ok = lemma_core:clear_nif().

%% The default max_build_bytes builds a word list of 160 distinct weights (and up to 163).
build_limit() ->
    Words = fun(Weights) -> [{"!cat", W} || W <- lists:seq(1, Weights)] end,
    [begin
         Label = integer_to_list(Weights) ++ " distinct weights",
         Guid = guid(Weights),
         short_stretches("built: " ++ Label, Expected,
                         fun() -> lemma_core:add_categories_nif([{Guid, 1, {w, Words(Weights)}}]) end),
         e2e_util:check("found after: " ++ Label, [Guid || Expected =:= ok], matched([Guid], <<"a cat">>))
     end || {Weights, Expected} <- [{41, ok}, {160, ok}, {163, ok}, {164, badarg}]],
    ok = lemma_core:clear_nif().

%% Checks F's answer (an error's reason in the place of a value) and that none of its stretches
%% held the scheduler MAX_STRETCH_US or more in one of three passes.
short_stretches(Label, Expected, F) -> short_stretches(Label, Expected, F, fun() -> ok end).
%% Before runs before each pass, unmeasured.
short_stretches(Label, Expected, F, Before) ->
    Call = fun() -> try F() catch error:E -> E end end,
    e2e_util:check_stretches(Label, Expected, ?MAX_STRETCH_US, 3, Before, Call).
