#!/usr/bin/env escript
%% wordform_nif gives its scheduler back while large jobs run: no stretch of 20 ms of scheduler
%% CPU time while 8 MiB are scanned for 100 categories, 200,000 phrases are built, a
%% 1,000,000-ideograph run is split and a 100 MB dictionary file is loaded. CPU time is what the
%% load of other processes on the machine does not inflate (the wall-clock long schedules of the
%% same jobs are a benchmark: bench/wordform/long_schedules.escript).
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_slices"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    e2e_util:check("load", ok, lemma_core:load(e2e_util:build_path("nif/wordform/wordform_nif"),
                                                  [{max_dict_levels, 50000}, {max_words_bytes, 1 bsl 24}])),
    Dir = string:trim(os:cmd("mktemp -d")),
    no_long_stretch(Dir),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

guid(N) -> wordform_dicts:guid(N).

scan(Guids, Text) -> lemma_core:process_text_nif(Guids, Text, <<>>, <<>>).

words(Guids, Text) ->
    {ok, {_, Words}} = scan(Guids, Text),
    Words.

matched(Guids, Text) ->
    {ok, {Matched, _}} = scan(Guids, Text),
    Matched.

no_long_stretch(Dir) ->
    #{jobs := Jobs, guids := Guids, html := Html, line := Line, file := File} = wordform_jobs:large(Dir),
    e2e_util:check_true("100 MB file", filelib:file_size(File) > 100000000),
    [begin
         %% A job passes when one of five passes has no stretch of 20 ms of CPU.
         {Result, Stretches} = e2e_util:cpu_stretches_passes(L, 20000, 5, F),
         e2e_util:check_true("ran: " ++ L, not is_tuple(Result)),
         e2e_util:check("no stretch of 20 ms of CPU: " ++ L, [], e2e_util:long_ms(20000, Stretches))
     end || {L, F} <- Jobs],
    e2e_util:check("phrases found", [guid(1)], matched([guid(1)], <<"p7 q7 p8 q8 p199999 q199999">>)),
    e2e_util:check("8 MiB words", (8 bsl 20) div byte_size(Line) * length(" cat wra"), length(words(Guids, Html))),
    wordform_jobs:done().
