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
         {Result, Long} = without_long_stretch(F, 5),
         e2e_util:check_true("ran: " ++ L, not is_tuple(Result)),
         e2e_util:check("no stretch of 20 ms of CPU: " ++ L, [], Long)
     end || {L, F} <- Jobs],
    e2e_util:check("phrases found", [guid(1)], matched([guid(1)], <<"p7 q7 p8 q8 p199999 q199999">>)),
    e2e_util:check("8 MiB words", (8 bsl 20) div byte_size(Line) * length(" cat wra"), length(words(Guids, Html))),
    wordform_jobs:done().

%% The job in a process of its own: its result and its stretches of 20 ms of scheduler CPU time
%% or more. A thread may still lose its processor inside a stretch in ways some virtual machines
%% count as its CPU time (a page fault on fresh memory, the virtual CPU taken away by its host:
%% about 100 ms at times on a loaded machine, on a step here or there), so a job passes when one
%% of `Tries` runs has none; a job that does not give its scheduler back has them on every run.
without_long_stretch(F, Tries) ->
    {Result, Stretches} = nif_e2e:cpu_stretches(F),
    case [Us / 1000 || Us <- Stretches, Us >= 20000] of
        Long when Long =/= [], Tries > 1 ->
            io:format("stretches of ~w ms of CPU, once more~n", [Long]),
            without_long_stretch(F, Tries - 1);
        Long ->
            io:format("longest stretch ~.3f ms of CPU in ~b~n", [nif_e2e:longest_ms(Stretches), length(Stretches)]),
            {Result, Long}
    end.
