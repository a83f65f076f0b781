%% The Erlang half of the bloomset benchmark: loads bloomset_nif into the stub module, fills a
%% list of Words URLs spread over Categories categories with set_nif, then calls islist_nif
%% over a fixed set of member and non-member URLs, and walks the same URLs with length/1 as the
%% baseline of reading them. Prints the timings for the C++ half.
-module(bloomset_nif_bench).
-export([run/5, small_category/4]).

-define(BATCH, 10000).

run(Lib, Categories, Words, Queries, Rounds) ->
    ok = bloomset:load(Lib, []),
    PerCategory = (Words + Categories - 1) div Categories,
    ok = bloomset:create_nif(bench, lists:duplicate(Categories, PerCategory)),
    SetNative = fill(Categories, Words, 0, 0),
    QueryUrls = [url(I) || I <- query_ids(Words, Queries)],
    T0 = erlang:monotonic_time(),
    Matches = probe(QueryUrls, Rounds, 0),
    T1 = erlang:monotonic_time(),
    Chars = walk(QueryUrls, Rounds, 0),
    T2 = erlang:monotonic_time(),
    io:format("set_seconds=~.9f~nislist_seconds=~.9f~nislist_calls=~b~nmatches=~b~n"
              "walk_seconds=~.9f~nwalk_chars=~b~n",
              [seconds(SetNative), seconds(T1 - T0), Queries * Rounds, Matches,
               seconds(T2 - T1), Chars]).

%% Words go round-robin over the categories, one set_nif call per category and batch; only the
%% calls are timed, not the making of the URLs.
fill(_Categories, Words, From, Spent) when From >= Words -> Spent;
fill(Categories, Words, From, Spent) ->
    To = min(Words, From + ?BATCH),
    Spent2 = lists:foldl(
               fun(C, Acc) ->
                   Batch = [url(I) || I <- lists:seq(From, To - 1), I rem Categories =:= C],
                   S = erlang:monotonic_time(),
                   ok = bloomset:set_nif(bench, C, Batch),
                   Acc + erlang:monotonic_time() - S
               end, Spent, lists:seq(0, Categories - 1)),
    fill(Categories, Words, To, Spent2).

%% Half of the queries are stored words, half are not.
query_ids(Words, Queries) ->
    [case I rem 2 of 0 -> (I * 7919) rem Words; 1 -> Words + I end || I <- lists:seq(0, Queries - 1)].

probe(_Urls, 0, Matches) -> Matches;
probe(Urls, Rounds, Matches) ->
    probe(Urls, Rounds - 1, Matches + count(bench, Urls, 0)).

%% The least any call that reads a URL term costs: one walk of the list, by length/1.
walk(_Urls, 0, Chars) -> Chars;
walk(Urls, Rounds, Chars) ->
    walk(Urls, Rounds - 1, lists:foldl(fun(U, N) -> N + length(U) end, Chars, Urls)).

count(_List, [], N) -> N;
count(List, [U | Rest], N) ->
    case bloomset:islist_nif(List, U) of
        {ok, []} -> count(List, Rest, N);
        {ok, _} -> count(List, Rest, N + 1)
    end.

%% A category of capacity Capacity given Words short URLs in one set_nif call (ok, or badarg once
%% the category is at max_overflow_levels), then Queries islist_nif calls of URLs it was not
%% given. Only the calls are timed.
small_category(Lib, Capacity, Words, Queries) ->
    ok = bloomset:load(Lib, []),
    ok = bloomset:create_nif(small, [Capacity]),
    Urls = [short_url(I) || I <- lists:seq(0, Words - 1)],
    QueryUrls = [short_url(Words + I) || I <- lists:seq(0, Queries - 1)],
    T0 = erlang:monotonic_time(),
    Answer = try bloomset:set_nif(small, 0, Urls) catch error:badarg -> badarg end,
    T1 = erlang:monotonic_time(),
    Matches = count(small, QueryUrls, 0),
    T2 = erlang:monotonic_time(),
    io:format("set_seconds=~.9f~nset_ok=~b~nislist_seconds=~.9f~nislist_calls=~b~nmatches=~b~n",
              [seconds(T1 - T0), case Answer of ok -> 1; badarg -> 0 end, seconds(T2 - T1),
               Queries, Matches]).

%% The URL of the small-category rows, the same as the C++ half makes.
short_url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".

%% A 100-byte URL, the same as the C++ half makes.
url(I) ->
    Head = "http://host-" ++ integer_to_list(I) ++ ".example/",
    Head ++ lists:duplicate(100 - length(Head), $p).

seconds(Native) -> erlang:convert_time_unit(Native, native, nanosecond) / 1.0e9.
