#!/usr/bin/env escript
%% wordform_nif gives its scheduler back while large jobs run: no 20 ms long schedule
%% (erlang:system_monitor) while 8 MiB are scanned for 100 categories, 200,000 phrases are built,
%% a 1,000,000-ideograph run is split and a 100 MB dictionary file is loaded. CTest runs it alone
%% (RUN_SERIAL): other tests beside it would take the processors it measures.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_slices"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    e2e_util:check("load", ok, lemma_core:load(e2e_util:build_path("nif/wordform/wordform_nif"),
                                                  [{max_dict_levels, 50000}, {max_words_bytes, 1 bsl 24}])),
    Dir = string:trim(os:cmd("mktemp -d")),
    no_long_schedule(Dir),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

guid(N) -> wordform_dicts:guid(N).
dict(Thresholds, Levels) -> wordform_dicts:dict(Thresholds, Levels).
level(Weight, Bytes, HCount, Words) -> wordform_dicts:level(Weight, Bytes, HCount, Words).

scan(Guids, Text) -> scan(Guids, Text, <<>>).
scan(Guids, Text, Charset) -> lemma_core:process_text_nif(Guids, Text, Charset, <<>>).

words(Guids, Text) ->
    {ok, {_, Words}} = scan(Guids, Text),
    Words.

matched(Guids, Text) ->
    {ok, {Matched, _}} = scan(Guids, Text),
    Matched.

no_long_schedule(Dir) ->
    ok = lemma_core:set_jp_enabled_nif(1),
    Guids = [guid(100 + N) || N <- lists:seq(1, 100)],
    %% Each category its own words: cat only in the first, "wra" only in the 17th.
    Dicts = [{G, high, {dict, dict([1 bsl 30], [level(0, 4096, 12, ["new", "york"]),
                                                level(1, 65536, 12, [tag_word(N) | [W || N =:= 1, W <- ["cat"]]])])}}
             || {N, G} <- lists:zip(lists:seq(1, 100), Guids)],
    ok = lemma_core:add_categories_nif(Dicts),
    Line = <<"<p class=\"x\">The cat sat on the mat &amp; new york, wra ok</p>\n">>,
    Html = binary:copy(Line, (8 bsl 20) div byte_size(Line)),
    Phrases = [{"!p" ++ integer_to_list(I) ++ " !q" ++ integer_to_list(I), I rem 3} || I <- lists:seq(1, 200000)],
    Ideographs = unicode:characters_to_binary(lists:duplicate(1000000, 16#5B66)),
    File = filename:join(Dir, "big_dict"),
    ok = file:write_file(File, dict([1], [level(I, 5 bsl 20, 12, []) || I <- lists:seq(1, 20)])),
    e2e_util:check_true("100 MB file", filelib:file_size(File) > 100000000),
    %% A category of many small levels: each word of a scan probes every one of them.
    ManyLevels = dict([1 bsl 30], lists:duplicate(50000, level(1, 8, 1, []))),
    ok = lemma_core:add_categories_nif([{guid(3), high, {dict, ManyLevels}}]),
    FewWords = binary:copy(<<"word ">>, 5000),
    Jobs = [{"8 MiB scanned for 100 categories",
             fun() -> {ok, {[], _}} = scan(Guids, Html), ok end},
            {"200,000 phrases built",
             fun() -> ok = lemma_core:add_categories_nif([{guid(1), 5, {w, Phrases}}]) end},
            {"a 1,000,000-ideograph run split",
             fun() -> {ok, _} = scan([guid(1)], Ideographs, <<"utf-8">>), ok end},
            {"5,000 words scored in 50,000 levels",
             fun() -> {ok, {[], _}} = scan([guid(3)], FewWords), ok end},
            {"a 100 MB dictionary file loaded",
             fun() -> ok = lemma_core:add_categories_nif([{guid(2), high, {file_dict, File}}]) end}],
    [begin
         {Result, Long} = without_long_schedule(F, 3),
         e2e_util:check_true("ran: " ++ L, Result =/= timeout andalso not is_tuple(Result)),
         e2e_util:check("no long schedule: " ++ L, [], Long)
     end || {L, F} <- Jobs],
    e2e_util:check("phrases found", [guid(1)], matched([guid(1)], <<"p7 q7 p8 q8 p199999 q199999">>)),
    e2e_util:check("8 MiB words", (8 bsl 20) div byte_size(Line) * length(" cat wra"), length(words(Guids, Html))),
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

%% The node shares the machine: a slice the OS takes the processor from shows as a long schedule
%% too, so a job passes when one of `Tries` runs has none. A job that does not give its scheduler
%% back has one on every run.
without_long_schedule(F, Tries) ->
    Self = self(),
    Worker = spawn(fun() -> receive go -> ok end, Self ! {done, self(), catch F()} end),
    erlang:system_monitor(self(), [{long_schedule, 20}]),
    Worker ! go,
    Result = receive {done, Worker, R} -> R after 600000 -> timeout end,
    erlang:system_monitor(undefined),
    case collect_long(Worker) of
        Long when Long =/= [], Tries > 1 ->
            io:format("long schedule ~p, once more~n", [Long]),
            without_long_schedule(F, Tries - 1);
        Long -> {Result, Long}
    end.

tag_word(N) -> [$w, $a + N rem 26, $a + N div 26].

collect_long(Pid) ->
    receive
        {monitor, Pid, long_schedule, Info} -> [Info | collect_long(Pid)];
        {monitor, _, long_schedule, _} -> collect_long(Pid)
    after 0 -> []
    end.
