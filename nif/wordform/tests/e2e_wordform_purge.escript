#!/usr/bin/env escript
%% The module "lemma_core" purged and loaded again 40 times while 8 callers are inside its calls,
%% each caller moving on to the next NIF that yields (process_text_nif and the four category
%% NIFs) at every load, so that every one of them is purged under callers: the node lives, no
%% caller gets an answer its call cannot give, and after each load a fresh instance answers as
%% the first did (checked with the callers suspended: set_categories_nif empties every category).
%% Every other load takes a newer library, a copy in a priv folder of its own, as a release
%% upgrade does; the library loaded before stays mapped beside it.
-mode(compile).

-define(CYCLES, 40).
-define(CALLERS, 8).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_purge"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),  % wordform_dicts (lemma_core is loaded below)
    {module, wordform_dicts} = code:ensure_loaded(wordform_dicts),
    code:del_path(e2e_util:build_path("nif/wordform/erl")),   % no stub loaded in the meantime
    Dir = string:trim(os:cmd("mktemp -d")),
    Lib = e2e_util:build_path("nif/wordform/wordform_nif"),
    Newer = nif_e2e:newer_copy(Lib, Dir),
    Stub = e2e_util:source_path("nif/wordform/tests/lemma_core.erl"),
    Modules = {nif_e2e:on_load_module(lemma_core, Stub, Lib, []),
               nif_e2e:on_load_module(lemma_core, Stub, Newer, [])},
    e2e_util:check("loaded", {module, lemma_core}, nif_e2e:load(element(1, Modules))),
    First = fresh_instance_answers(),
    Callers = nif_e2e:start_callers(?CALLERS, calls(), fun allowed/2),
    {Inside, Reloads, Last} =
        lists:foldl(fun(Cycle, {InsideAcc, ReloadAcc, C}) ->
                            timer:sleep(20),
                            Now = nif_e2e:inside(lemma_core, C),
                            nif_e2e:purge(lemma_core),
                            Loaded = nif_e2e:load(element(1 + Cycle rem 2, Modules)),
                            Again = nif_e2e:respawn_callers(C),
                            Answers = nif_e2e:paused(Again, fun fresh_instance_answers/0),
                            nif_e2e:next_round(C),
                            {Now ++ InsideAcc, [{Cycle, Loaded, Answers =:= First} | ReloadAcc], Again}
                    end, {[], [], Callers}, lists:seq(1, ?CYCLES)),
    nif_e2e:stop_callers(Last),
    e2e_util:check("every reload loaded and answered as the first load", [],
                   [R || {_, Loaded, Same} = R <- Reloads, Loaded =/= {module, lemma_core} orelse not Same]),
    e2e_util:check("purged while callers were inside each call", [], [N || {N, _} <- calls()] -- Inside),
    io:format("callers inside a call at a purge: ~b~n", [length(Inside)]),
    e2e_util:check("answers of the callers", [], nif_e2e:unexpected([])),
    e2e_util:check_true("the first library still mapped", nif_e2e:mapped(Lib)),
    e2e_util:check_true("the newer library mapped", nif_e2e:mapped(Newer)),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

guid(N) -> wordform_dicts:guid(N).
u8(Chars) -> wordform_dicts:utf8(Chars).
scan(Guids, Text) -> lemma_core:process_text_nif(Guids, Text, <<"utf-8">>, <<>>).

%% What a fresh instance answers: no categories and splitting off, then categories of both
%% forms added, scanned, replaced and removed.
fresh_instance_answers() ->
    Text = <<"a cat and a dog: 学生"/utf8>>,
    Before = scan([guid(1), guid(2)], Text),
    Add = lemma_core:add_categories_nif([{guid(1), 1, {w, [{"!cat", 1}, {u8("!学生"), 1}]}},
                                         {guid(2), high, {dict, dict(["dog"])}}]),
    Found = scan([guid(1), guid(2)], Text),
    Split = [lemma_core:set_jp_enabled_nif(1), scan([guid(1)], Text), lemma_core:set_jp_enabled_nif(0)],
    Update = [lemma_core:update_categories_nif([{guid(2), 3, {w, [{"!dog", 1}]}}]), scan([guid(2)], Text)],
    Del = [lemma_core:del_categories_nif([guid(1)]), scan([guid(1), guid(2)], Text)],
    Set = [lemma_core:set_categories_nif([{guid(3), 1, {w, [{"!and", 1}]}}]), scan([guid(2), guid(3)], Text)],
    Clear = [lemma_core:clear_nif(), scan([guid(3)], Text)],
    [Before, Add, Found, Split, Update, Del, Set, Clear].

dict(Words) -> wordform_dicts:dict([1], [wordform_dicts:level(1, 4096, 12, Words)]).

%% A dictionary of 16 levels of 64 KiB (loaded in a few slices), a text of 256 KiB (scanned in a
%% few) and 1000 words (built in a few), each caller with a category of its own (a scan for no
%% category reads nothing, so the scanning callers add theirs first).
calls() ->
    Level = wordform_dicts:level(1, 65536, 12, ["w1", "w7"]),
    Big = wordform_dicts:dict([1], [setelement(1, Level, {weight, I}) || I <- lists:seq(1, 16)]),
    Small = dict(["cat"]),
    Text = binary:copy(<<"the cat w7 sat on the w39 mat, ">>, 8192),
    Words = [{"!w" ++ integer_to_list(J), 1} || J <- lists:seq(1, 1000)],
    Guid = fun(Kind, I) -> guid(Kind * 100 + I) end,
    Scan = fun(I) ->
                   ok = lemma_core:add_categories_nif([{Guid(4, I), high, {dict, Small}}]),
                   lemma_core:process_text_nif([Guid(4, I)], Text, <<>>, <<>>)
           end,
    [{process_text_nif, Scan},
     {add_categories_nif, fun(I) -> lemma_core:add_categories_nif([{Guid(1, I), high, {dict, Big}}]) end},
     {update_categories_nif, fun(I) -> lemma_core:update_categories_nif([{Guid(2, I), 2, {w, Words}}]) end},
     {set_categories_nif, fun(I) -> lemma_core:set_categories_nif([{Guid(3, I), high, {dict, Big}}]) end},
     {del_categories_nif, fun(I) -> lemma_core:del_categories_nif(lists:duplicate(5000, Guid(1, I))) end}].

%% Between a purge and the next load the module is not there (undef).
allowed(_, {error, undef}) -> true;
allowed(process_text_nif, {ok, {Matched, Words}}) -> is_list(Matched) andalso is_list(Words);
allowed(process_text_nif, _) -> false;
allowed(_, Answer) -> Answer =:= ok.
