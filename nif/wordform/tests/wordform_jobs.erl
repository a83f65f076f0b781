%% The large jobs of wordform_nif, made ready in a node where the library is loaded into
%% "lemma_core": text scanned for 100 categories, phrases built, an ideograph run split, 5,000
%% words scored in 50,000 levels and a dictionary file loaded. The fairness end-to-end test
%% measures the scheduler CPU time of their stretches at sizes of a few megabytes, where a piece
%% of work that grows with its input shows; the benchmark their wall-clock long schedules at the
%% largest sizes.
-module(wordform_jobs).
-export([large/1, ci/1, done/0]).

%% The benchmark's: 8 MiB scanned, 200,000 phrases built, a 1,000,000-ideograph run split, a
%% 100 MB dictionary file (20 levels of 5 MiB) loaded.
large(Dir) ->
    jobs(Dir, #{text => 8 bsl 20, phrases => 200000, ideographs => 1000000, file_levels => 20}).

%% The end-to-end test's: 4 MiB scanned, 50,000 phrases built, a 1,000,000-ideograph run split,
%% a 20 MB dictionary file (4 levels of 5 MiB) loaded.
ci(Dir) ->
    jobs(Dir, #{text => 4 bsl 20, phrases => 50000, ideographs => 1000000, file_levels => 4}).

%% Adds the categories the jobs read and writes the dictionary file into Dir (and sets
%% splitting on): #{jobs => [{Label, Fun}], guids => the 100 scanned, html => the text,
%% line => its repeated line, file => the dictionary file}. Each Fun answers ok.
jobs(Dir, #{text := TextBytes, phrases := PhraseCount, ideographs := IdeographCount,
            file_levels := FileLevels}) ->
    ok = lemma_core:set_jp_enabled_nif(1),
    Guids = [guid(100 + N) || N <- lists:seq(1, 100)],
    %% Each category its own words: cat only in the first, "wra" only in the 17th.
    Dicts = [{G, high, {dict, dict([1 bsl 30], [level(0, 4096, 12, ["new", "york"]),
                                                level(1, 65536, 12, [tag_word(N) | [W || N =:= 1, W <- ["cat"]]])])}}
             || {N, G} <- lists:zip(lists:seq(1, 100), Guids)],
    ok = lemma_core:add_categories_nif(Dicts),
    Line = <<"<p class=\"x\">The cat sat on the mat &amp; new york, wra ok</p>\n">>,
    Html = binary:copy(Line, TextBytes div byte_size(Line)),
    Phrases = [{"!p" ++ integer_to_list(I) ++ " !q" ++ integer_to_list(I), I rem 3} || I <- lists:seq(1, PhraseCount)],
    Ideographs = unicode:characters_to_binary(lists:duplicate(IdeographCount, 16#5B66)),
    File = filename:join(Dir, "big_dict"),
    ok = file:write_file(File, dict([1], [level(I, 5 bsl 20, 12, []) || I <- lists:seq(1, FileLevels)])),
    %% A category of many small levels: each word of a scan probes every one of them.
    ManyLevels = dict([1 bsl 30], lists:duplicate(50000, level(1, 8, 1, []))),
    ok = lemma_core:add_categories_nif([{guid(3), high, {dict, ManyLevels}}]),
    FewWords = binary:copy(<<"word ">>, 5000),
    Jobs = [{label(TextBytes bsr 20, "MiB scanned for 100 categories"),
             fun() -> {ok, {[], _}} = scan(Guids, Html, <<>>), ok end},
            {label(PhraseCount, "phrases built"),
             fun() -> ok = lemma_core:add_categories_nif([{guid(1), 5, {w, Phrases}}]) end},
            {"a " ++ label(IdeographCount, "-ideograph run split"),
             fun() -> {ok, _} = scan([guid(1)], Ideographs, <<"utf-8">>), ok end},
            {"5,000 words scored in 50,000 levels",
             fun() -> {ok, {[], _}} = scan([guid(3)], FewWords, <<>>), ok end},
            {"a " ++ label(5 * FileLevels, "MB dictionary file loaded"),
             fun() -> ok = lemma_core:add_categories_nif([{guid(2), high, {file_dict, File}}]) end}],
    #{jobs => Jobs, guids => Guids, html => Html, line => Line, file => File}.

%% Splitting off and no categories again.
done() ->
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

%% A count with its thousands marked, before what it counts: "200,000 phrases built".
label(N, What) ->
    Digits = integer_to_list(N),
    Grouped = lists:reverse(group(lists:reverse(Digits))),
    case What of
        "-" ++ _ -> Grouped ++ What;
        _ -> Grouped ++ " " ++ What
    end.

group([A, B, C, D | Rest]) -> [A, B, C, $, | group([D | Rest])];
group(Digits) -> Digits.

guid(N) -> wordform_dicts:guid(N).
dict(Thresholds, Levels) -> wordform_dicts:dict(Thresholds, Levels).
level(Weight, Bytes, HCount, Words) -> wordform_dicts:level(Weight, Bytes, HCount, Words).
scan(Guids, Text, Charset) -> lemma_core:process_text_nif(Guids, Text, Charset, <<>>).
tag_word(N) -> [$w, $a + N rem 26, $a + N div 26].
