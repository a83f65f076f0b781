#!/usr/bin/env escript
%% wordform_nif gives its scheduler back while large jobs run: no stretch of 20 ms of scheduler
%% CPU time while 4 MiB are scanned for 100 categories, 50,000 phrases are built, a
%% 1,000,000-ideograph run is split, 5,000 words are scored in 50,000 levels and a 20 MB dictionary
%% file is loaded (nif/wordform/tests/wordform_jobs.erl: sizes of a few megabytes, where a piece of
%% work that grows with its input shows). CPU time is what the load of other processes on the
%% machine does not inflate. The same jobs at their largest sizes (8 MiB, 200,000 phrases, 100 MB)
%% under the runtime's wall-clock monitor of long schedules, with the longest stretch of CPU time
%% beside, are a benchmark: bench/wordform/long_schedules.escript.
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
    #{jobs := Jobs, guids := Guids, html := Html, line := Line, file := File} = wordform_jobs:ci(Dir),
    e2e_util:check_true("20 MB file", filelib:file_size(File) > 20000000),
    [begin
         %% A job passes when one of three passes has no stretch of 20 ms of CPU.
         {Result, Stretches} = e2e_util:cpu_stretches_passes(L, 20000, 3, F),
         e2e_util:check_true("ran: " ++ L, not is_tuple(Result)),
         e2e_util:check("no stretch of 20 ms of CPU: " ++ L, [], e2e_util:long_ms(20000, Stretches))
     end || {L, F} <- Jobs],
    e2e_util:check("phrases found", [guid(1)], matched([guid(1)], <<"p7 q7 p8 q8 p49999 q49999">>)),
    e2e_util:check("4 MiB words", byte_size(Html) div byte_size(Line) * length(" cat wra"), length(words(Guids, Html))),
    wordform_jobs:done().
