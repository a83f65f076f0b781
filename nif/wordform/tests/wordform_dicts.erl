%% Category dictionaries made on the Erlang side, as a tool that writes them would: FNV-1a 64 over
%% a word's UTF-16 units, bits at p, p + step, ... (each sum modulo 2^32, then modulo the bit
%% count), levels and the dictionary term without the version byte. Used by the end-to-end tests
%% and the demonstration.
-module(wordform_dicts).
-export([dict/2, dict_bytes/1, level/4, fnv/1, guid/1, utf8/1]).

-define(MASK64, 16#FFFFFFFFFFFFFFFF).

%% Dictionary bytes of thresholds and levels.
dict(Thresholds, Levels) -> dict_bytes({{ver, "1.0"}, {tresh_hold, Thresholds}, {lvl, Levels}}).

%% Any term as dictionary bytes: the external format without its version byte.
dict_bytes(Term) ->
    <<131, Rest/binary>> = term_to_binary(Term),
    Rest.

%% A level record of `Bytes` bytes holding `Words` (character lists), `HCount` bits each. Only the
%% bytes with bits set are worked out one by one: levels of many megabytes take no time.
level(Weight, Bytes, HCount, Words) ->
    Bits = lists:append([positions(fnv(W), Bytes * 8, HCount) || W <- Words]),
    Set = lists:foldl(fun(B, M) -> Mask = 1 bsl (B rem 8),
                                   maps:update_with(B div 8, fun(V) -> V bor Mask end, Mask, M)
                      end, #{}, Bits),
    {{weight, Weight}, {elements, length(Words)}, {hcount, HCount},
     {data, level_bytes(lists:sort(maps:to_list(Set)), 0, Bytes, [])}}.

%% The bytes of a level from its non-zero bytes {Index, Value}, in order, and zeros between them.
level_bytes([], At, Bytes, Acc) -> iolist_to_binary(lists:reverse(Acc, [<<0:((Bytes - At) * 8)>>]));
level_bytes([{I, V} | Rest], At, Bytes, Acc) -> level_bytes(Rest, I + 1, Bytes, [V, <<0:((I - At) * 8)>> | Acc]).

fnv(Word) ->
    Units = [U || <<U:16/little>> <= unicode:characters_to_binary(Word, utf8, {utf16, little})],
    lists:foldl(fun(U, H) -> ((H bxor U) * 16#100000001b3) band ?MASK64 end, 16#cbf29ce484222325, Units).

positions(Hash, M, K) ->
    positions((Hash band 16#FFFFFFFF) rem M, (Hash bsr 32) rem M, M, max(K, 1), []).
positions(_P, _Step, _M, 0, Acc) -> Acc;
positions(P, Step, M, N, Acc) -> positions(((P + Step) band 16#FFFFFFFF) rem M, Step, M, N - 1, [P | Acc]).

%% A category key: N in the GUID's first bytes, little-endian.
guid(N) -> <<N:128/little>>.

%% A word list's word: the UTF-8 bytes of the characters, as a list.
utf8(Chars) -> binary_to_list(unicode:characters_to_binary(Chars)).
