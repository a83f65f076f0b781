%% The Erlang half of the wordform benchmark: loads wordform_nif into the stub module, builds the
%% same categories as the C++ half (10,000 words and phrases each; the first also holds the extra
%% words of ExtraFile, one UTF-8 word a line), reads the text the C++ half wrote, and times
%% process_text_nif over it: wall time, and the CPU time of the node's threads (statistics
%% runtime, in milliseconds), which a loaded machine inflates much less. Prints the timings for
%% the C++ half.
-module(wordform_nif_bench).
-export([run/6]).

run(Lib, TextFile, ExtraFile, Categories, Rounds, Jp) ->
    ok = lemma_core:load(Lib, []),
    ok = lemma_core:set_jp_enabled_nif(Jp),
    {ok, ExtraText} = file:read_file(ExtraFile),
    Extra = [{[$! | binary_to_list(W)], 1} || W <- binary:split(ExtraText, <<"\n">>, [global, trim_all])],
    [ok = lemma_core:add_categories_nif([{guid(C), 1 bsl 30, {w, words(C) ++ [E || C =:= 0, E <- Extra]}}])
     || C <- lists:seq(0, Categories - 1)],
    {ok, Text} = file:read_file(TextFile),
    Guids = [guid(C) || C <- lists:seq(0, Categories - 1)],
    Charset = case Jp of 0 -> <<>>; _ -> <<"utf-8">> end,
    {ok, {_, Words}} = lemma_core:process_text_nif(Guids, Text, Charset, <<>>),
    {Cpu0, _} = erlang:statistics(runtime),
    T0 = erlang:monotonic_time(),
    [{ok, _} = lemma_core:process_text_nif(Guids, Text, Charset, <<>>) || _ <- lists:seq(1, Rounds)],
    T1 = erlang:monotonic_time(),
    {Cpu1, _} = erlang:statistics(runtime),
    io:format("scan_seconds=~.9f~ncpu_seconds=~.3f~nrounds=~b~nbytes=~b~nwords_bytes=~b~n",
              [erlang:convert_time_unit(T1 - T0, native, nanosecond) / 1.0e9, (Cpu1 - Cpu0) / 1000,
               Rounds, byte_size(Text), length(Words)]).

guid(C) -> <<C:128/little>>.

%% The same words as the C++ half makes: 9,000 words of weight 1 and 1,000 two-word phrases of
%% weight 2 per category.
words(C) ->
    [{"!w" ++ letters(C * 10000 + K), 1} || K <- lists:seq(0, 8999)] ++
    [{"!p" ++ letters(C * 10000 + K) ++ " !q" ++ letters(C * 10000 + K), 2} || K <- lists:seq(0, 999)].

letters(N) when N < 26 -> [$a + N];
letters(N) -> [$a + N rem 26 | letters(N div 26)].
