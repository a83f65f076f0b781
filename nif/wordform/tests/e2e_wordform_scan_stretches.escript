#!/usr/bin/env escript
%% process_text_nif gives its scheduler back however a hostile page is made: for every page below,
%% each stretch the calling process runs (from being scheduled in to being scheduled out) takes
%% less than 20 ms of its scheduler thread's CPU time (erlang:trace with running and
%% cpu_timestamp), which load inflates far less than wall time. A page fails when two runs both hold
%% a stretch that long; the answers are checked term for term.
-mode(compile).

-define(LONGEST_MS, 20).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_scan_stretches"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    load([]),
    silent_code_page_pieces(),
    long_stretches_of_text(),
    words_bound(),
    scoring(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

%% Loads the library afresh with the settings of load_info.
load(LoadInfo) ->
    code:delete(lemma_core),
    code:purge(lemma_core),
    {module, lemma_core} = code:load_file(lemma_core),
    e2e_util:check("load", ok, lemma_core:load(e2e_util:build_path("nif/wordform/wordform_nif"), LoadInfo)).

guid(N) -> wordform_dicts:guid(N).
u8(Chars) -> wordform_dicts:utf8(Chars).

scan(Guids, Text, Charset) -> fun() -> lemma_core:process_text_nif(Guids, Text, Charset, <<>>) end.

%% A converter that reads long stretches giving no text: SCSU's window switches, HZ's line
%% continuations.
silent_code_page_pieces() ->
    ok = lemma_core:set_jp_enabled_nif(1),
    ok = lemma_core:add_categories_nif([{guid(1), 1 bsl 30, {w, [{"!cat", 1}]}}]),
    Pages = [{"SCSU, 32 MB of window switches", <<"<meta charset=\"scsu\">">>, binary:copy(<<16#10>>, 32 bsl 20)},
             {"HZ, 16 M line continuations", <<"<meta charset=\"hz-gb-2312\">">>, binary:copy(<<"~\n">>, 16 bsl 20)}],
    [short_stretches(Label, {ok, {[], u8(" cat")}}, scan([guid(1)], <<Declaration/binary, Silent/binary, " cat">>, <<>>))
     || {Label, Declaration, Silent} <- Pages],
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

%% A page that is one word grows that word across many slices; a Japanese run is handed to ICU in
%% stretches of at most max_run_units, whatever load_info asks.
long_stretches_of_text() ->
    load([{max_run_units, 1 bsl 20}]),
    ok = lemma_core:set_jp_enabled_nif(1),
    ok = lemma_core:add_categories_nif([{guid(1), 1 bsl 30, {w, [{"!cat", 1}]}}]),
    short_stretches("one word of 16 MB", {ok, {[], []}}, scan([guid(1)], binary:copy(<<"a">>, 16 bsl 20), <<>>)),
    Ideographs = unicode:characters_to_binary(lists:duplicate(1 bsl 20, 16#5B66)),
    short_stretches("2^20 ideographs", {ok, {[], []}}, scan([guid(1)], Ideographs, <<"utf-8">>)),
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

%% Words takes whole hits up to max_words_bytes and none after the first that does not fit;
%% Matched does not change. Words is a list of 16 bytes a byte on the caller's heap, and the
%% runtime's garbage collection of a heap that size, on memory it has not touched before, can hold
%% a scheduler for long on its own: the stretches are measured with a bound of 64 KiB, the default
%% (1 MiB) by its answer.
words_bound() ->
    Page = <<(binary:copy(<<"cat ">>, 2 bsl 20))/binary, "dog">>,
    Categories = [{guid(1), 1 bsl 30, {w, [{"!cat", 1}, {"!cats", 1}]}}, {guid(2), 1, {w, [{"!dog", 1}]}}],
    load([{max_words_bytes, 65536}]),
    ok = lemma_core:add_categories_nif(Categories),
    short_stretches("8 MB of hits", {ok, {[guid(2)], lists:append(lists:duplicate(65536 div 4, " cat"))}},
                    scan([guid(1), guid(2)], Page, <<>>)),
    short_stretches("whole hits only", {ok, {[], lists:append(lists:duplicate(65536 div 5, " cats"))}},
                    scan([guid(1)], binary:copy(<<"cats ">>, 1 bsl 20), <<>>)),
    load([]),
    ok = lemma_core:add_categories_nif(Categories),
    {ok, {Matched, Words}} = lemma_core:process_text_nif([guid(1), guid(2)], Page, <<>>, <<>>),
    e2e_util:check("default bound: Matched", [guid(2)], Matched),
    e2e_util:check("default bound: Words", lists:append(lists:duplicate(1048576 div 4, " cat")), Words),
    ok = lemma_core:clear_nif().

%% Scoring one word probes every level of every category listed: one GUID listed 1,000,000 times;
%% a category of 4096 levels that hold every word, listed 4000 times; and 20 of those whose first
%% level (of weight 0) makes every word start a phrase candidate, tested against every level at
%% each later word.
scoring() ->
    load([]),
    ok = lemma_core:add_categories_nif([{guid(1), 1 bsl 30, {w, [{"!dog", 1}]}}]),
    short_stretches("a GUID listed 1,000,000 times", {ok, {[], []}},
                    scan(lists:duplicate(1000000, guid(1)), <<"cat">>, <<>>)),
    Full = fun(Weight) -> {{weight, Weight}, {elements, 0}, {hcount, 1}, {data, binary:copy(<<255>>, 8)}} end,
    ok = lemma_core:add_categories_nif([{guid(2), high, {dict, wordform_dicts:dict([1 bsl 30], lists:duplicate(4096, Full(1)))}},
                                         {guid(3), high, {dict, wordform_dicts:dict([1], lists:duplicate(4096, Full(0)))}}]),
    short_stretches("4096 full levels listed 4000 times", {ok, {[], lists:append(lists:duplicate(4000, " cat"))}},
                    scan(lists:duplicate(4000, guid(2)), <<"cat">>, <<>>)),
    Words = lists:append(lists:duplicate(60, ["new", "york"])),
    Hits = lists:append([lists:append(lists:duplicate(20, " " ++ W)) || W <- Words]),
    short_stretches("phrase candidates in 20 categories of 4096 full levels", {ok, {[], Hits}},
                    scan(lists:duplicate(20, guid(3)), list_to_binary(lists:join(" ", Words)), <<>>)),
    ok = lemma_core:clear_nif().

%% Checks F's answer and that none of its stretches held the scheduler ?LONGEST_MS or more in one
%% of two passes.
short_stretches(Label, Expected, F) ->
    e2e_util:check_stretches(Label, Expected, ?LONGEST_MS * 1000, 2, fun() -> ok end, F).
