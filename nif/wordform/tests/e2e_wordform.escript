#!/usr/bin/env escript
%% wordform_nif in a real node: every NIF's answers and badarg cases, dictionaries made with the
%% hash and bit positions written out in Erlang (wordform_dicts), dictionary bytes cut, nested and
%% random, files that are no regular files, long word lists, random texts in every decoding, scans
%% while a category is replaced, purge and reload with settings. (e2e_wordform_slices: no long
%% stretch of scheduler CPU time while large jobs run; e2e_wordform_purge: purges under callers.)
-mode(compile).

-define(MASK64, 16#FFFFFFFFFFFFFFFF).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("wordform_e2e"),
    code:add_patha(e2e_util:build_path("nif/wordform/erl")),
    Lib = e2e_util:build_path("nif/wordform/wordform_nif"),
    e2e_util:check("load", ok, lemma_core:load(Lib, [])),
    Dir = string:trim(os:cmd("mktemp -d")),
    simple_nifs(),
    dictionary_form(),
    word_list_form(),
    element_errors(Dir),
    deletions(),
    scanning(),
    japanese(),
    bad_dictionary_bytes(),
    long_word_lists(),
    random_texts(),
    replaced_while_scanned(),
    purge_and_reload(Lib),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

badarg(F) ->
    try F() catch error:badarg -> badarg end.

guid(N) -> wordform_dicts:guid(N).
dict(Thresholds, Levels) -> wordform_dicts:dict(Thresholds, Levels).
dict_bytes(Term) -> wordform_dicts:dict_bytes(Term).
level(Weight, Bytes, HCount, Words) -> wordform_dicts:level(Weight, Bytes, HCount, Words).
u8(Chars) -> wordform_dicts:utf8(Chars).

scan(Guids, Text) -> scan(Guids, Text, <<>>).
scan(Guids, Text, Charset) -> lemma_core:process_text_nif(Guids, Text, Charset, <<>>).

words(Guids, Text) -> words(Guids, Text, <<>>).
words(Guids, Text, Charset) ->
    {ok, {_, Words}} = scan(Guids, Text, Charset),
    Words.

matched(Guids, Text) ->
    {ok, {Matched, _}} = scan(Guids, Text),
    Matched.

%% --- the small NIFs ---

simple_nifs() ->
    Cases = [{"start []", true, fun() -> lemma_core:start_nif([]) end},
             {"start list", true, fun() -> lemma_core:start_nif([a, "b", 1]) end},
             {"start improper", badarg, fun() -> lemma_core:start_nif([a | b]) end},
             {"start atom", badarg, fun() -> lemma_core:start_nif(a) end},
             {"load_dicts list", true, fun() -> lemma_core:load_dicts_nif([x]) end},
             {"load_dicts binary", badarg, fun() -> lemma_core:load_dicts_nif(<<"x">>) end},
             {"clear", ok, fun() -> lemma_core:clear_nif() end},
             {"clear_categories", ok, fun() -> lemma_core:clear_categories_nif() end},
             {"jp 1", ok, fun() -> lemma_core:set_jp_enabled_nif(1) end},
             {"jp 2^64-1", ok, fun() -> lemma_core:set_jp_enabled_nif(?MASK64) end},
             {"jp 2^32", ok, fun() -> lemma_core:set_jp_enabled_nif(1 bsl 32) end},
             {"jp -1", badarg, fun() -> lemma_core:set_jp_enabled_nif(-1) end},
             {"jp 2^64", badarg, fun() -> lemma_core:set_jp_enabled_nif(1 bsl 64) end},
             {"jp atom", badarg, fun() -> lemma_core:set_jp_enabled_nif(true) end},
             {"jp float", badarg, fun() -> lemma_core:set_jp_enabled_nif(1.0) end}],
    [e2e_util:check(L, E, badarg(F)) || {L, E, F} <- Cases],
    %% 2^32 left splitting off: a Japanese run is not split.
    ok = lemma_core:add_categories_nif([{guid(1), 1000, {w, [{u8("!学生"), 1}]}}]),
    e2e_util:check("2^32 switches splitting off", [], words([guid(1)], <<"学生"/utf8>>, <<"utf-8">>)),
    ok = lemma_core:set_jp_enabled_nif(3),
    e2e_util:check("3 switches it on", u8(" 学生"), words([guid(1)], <<"学生"/utf8>>, <<"utf-8">>)),
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

%% --- dictionary form ---

dictionary_form() ->
    %% A level of weight 15 holding cat; thresholds 10 (high), 20 (normal), 30 (low), given as
    %% bytes (term_to_binary writes them as a string).
    Cat = dict([10, 20, 30], [level(15, 512, 12, ["cat"])]),
    Names = [{"high", true}, {high, true}, {"normal", false}, {[], false}, {"other", false},
             {low, false}, {'HIGH', false}],
    [begin
         e2e_util:check("priority " ++ io_lib:format("~p", [N]), ok,
                        lemma_core:add_categories_nif([{guid(2), N, {dict, Cat}}])),
         e2e_util:check("priority decides the threshold " ++ io_lib:format("~p", [N]),
                        case High of true -> [guid(2)]; false -> [] end, matched([guid(2)], <<"cat">>))
     end || {N, High} <- Names],
    e2e_util:check("update is add", ok, lemma_core:update_categories_nif([{guid(2), "high", {dict, Cat}}])),
    e2e_util:check("matched", {ok, {[guid(2)], " cat"}}, scan([guid(2)], <<"a cat">>)),
    %% Elements that change nothing.
    e2e_util:check("empty binary skipped", ok, lemma_core:add_categories_nif([{guid(2), normal, {dict, <<>>}}])),
    e2e_util:check("unknown kind skipped", ok, lemma_core:add_categories_nif([{guid(2), normal, {other, 1}}])),
    e2e_util:check("kind not an atom skipped", ok,
                   lemma_core:add_categories_nif([{guid(2), normal, {"dict", Cat}}])),
    e2e_util:check("kind of another element is not reused", ok,
                   lemma_core:add_categories_nif([{guid(3), normal, {dict, Cat}}, {guid(2), normal, {<<"dict">>, Cat}}])),
    e2e_util:check("still the high one", [guid(2)], matched([guid(2)], <<"cat">>)),
    %% A GUID of 4 bytes names the same category as those bytes and twelve zeros; a longer one is cut.
    ok = lemma_core:add_categories_nif([{<<1, 2, 3, 4>>, high, {dict, Cat}}]),
    Full = <<1, 2, 3, 4, 0:96>>,
    e2e_util:check("short GUID", [Full], matched([Full], <<"cat">>)),
    e2e_util:check("long GUID cut", [Full], matched([<<Full/binary, 9, 9>>], <<"cat">>)),
    e2e_util:check("short GUID asked", [Full], matched([<<1, 2, 3, 4>>], <<"cat">>)),
    %% Levels written with 12 positions and with 3 keep their words after loading.
    ok = lemma_core:add_categories_nif([{guid(4), high, {dict, dict([1], [level(1, 64, 12, ["dog"]),
                                                                         level(1, 64, 3, ["cow"])])}}]),
    e2e_util:check("hcount 12 level", [guid(4)], matched([guid(4)], <<"dog">>)),
    e2e_util:check("hcount 3 level", [guid(4)], matched([guid(4)], <<"cow">>)),
    %% A level record in a list, thresholds above 255, members in another order.
    Other = dict_bytes({{lvl, [[{data, element(2, element(4, level(0, 64, 12, ["x"])))}, {weight, 300}]]},
                        {tresh_hold, [300, 1000]}}),
    ok = lemma_core:add_categories_nif([{guid(5), high, {dict, Other}}]),
    e2e_util:check("other shapes", [guid(5)], matched([guid(5)], <<"x">>)),
    %% A stored level without data holds nothing.
    ok = lemma_core:add_categories_nif([{guid(6), high, {dict, dict_bytes({{lvl, [{{weight, 5}}]}, {tresh_hold, [1]}})}}]),
    e2e_util:check("level without data", [], matched([guid(6)], <<"x cat">>)),
    ok = lemma_core:clear_nif().

%% --- word-list form ---

word_list_form() ->
    ok = lemma_core:add_categories_nif([{guid(1), 7, {anything, [{"!new !york", 5}, {"!cat", 2}, {"!Hund", 2}]}}]),
    e2e_util:check("phrase", {ok, {[], " york"}}, scan([guid(1)], <<"new york">>)),
    e2e_util:check("phrase and word", {ok, {[guid(1)], " york cat"}}, scan([guid(1)], <<"New, York! cat">>)),
    e2e_util:check("folded", {ok, {[], " hund"}}, scan([guid(1)], <<"HUND">>)),
    e2e_util:check("UTF-8 word", ok, lemma_core:add_categories_nif([{guid(1), 1, {x, [{u8("!Ärger"), 1}]}}])),
    e2e_util:check("UTF-8 match", {ok, {[guid(1)], u8(" ärger")}}, scan([guid(1)], <<"ÄRGER"/utf8>>, <<"utf-8">>)),
    %% Thresholds and weights are the low 32 bits, signed.
    ok = lemma_core:add_categories_nif([{guid(2), (1 bsl 32) + 2, {x, [{"!a", 1}, {"!b", ?MASK64}]}}]),
    e2e_util:check("threshold low bits", [], matched([guid(2)], <<"a">>)),
    e2e_util:check("threshold reached", [guid(2)], matched([guid(2)], <<"a a">>)),
    e2e_util:check("negative weight", [], matched([guid(2)], <<"a b a">>)),
    ok = lemma_core:add_categories_nif([{guid(3), 0, {x, [{"nothing kept", 1}]}}]),
    e2e_util:check("threshold 0 matches any text", {ok, {[guid(3)], []}}, scan([guid(3)], <<>>)),
    e2e_util:check("even a WOFF font", [guid(3)], matched([guid(3)], <<"wOFF....">>)),
    e2e_util:check("empty list removes", ok, lemma_core:add_categories_nif([{guid(3), 3, {words, []}}])),
    e2e_util:check("removed", [], matched([guid(3)], <<>>)),
    ok = lemma_core:clear_nif().

%% --- bad elements: badarg, the elements before stay, nothing after is looked at ---

element_errors(Dir) ->
    Cat = dict([1], [level(1, 64, 12, ["cat"])]),
    Good = {guid(1), high, {dict, Cat}},
    Fifo = filename:join(Dir, "fifo"),
    os:cmd("mkfifo " ++ Fifo),
    Empty = filename:join(Dir, "empty"),
    ok = file:write_file(Empty, <<>>),
    Cases = [{"list not a list", x},
             {"improper list", [Good | Good]},
             {"element not a 3-tuple", [{guid(7), high}]},
             {"GUID not a binary", [{7, high, {dict, Cat}}]},
             {"name of 20 characters", [{guid(7), "abcdefghijklmnopqrst", {dict, Cat}}]},
             {"third not a 2-tuple", [{guid(7), high, {dict, Cat, x}}]},
             {"dict source not a binary", [{guid(7), high, {dict, "abc"}}]},
             {"version byte first", [{guid(7), high, {dict, <<131, Cat/binary>>}}]},
             {"an integer", [{guid(7), high, {dict, <<97, 1>>}}]},
             {"path as a binary", [{guid(7), high, {file_dict, list_to_binary(Empty)}}]},
             {"path not Latin-1", [{guid(7), high, {file_dict, [16#100]}}]},
             {"missing file", [{guid(7), high, {file_dict, filename:join(Dir, "none")}}]},
             {"empty file", [{guid(7), high, {file_dict, Empty}}]},
             {"FIFO", [{guid(7), high, {file_dict, Fifo}}]},
             {"folder", [{guid(7), high, {file_dict, Dir}}]},
             {"device", [{guid(7), high, {file_dict, "/dev/zero"}}]},
             {"path with a zero byte", [{guid(7), high, {file_dict, Empty ++ [0]}}]},
             {"threshold negative", [{guid(7), -1, {w, [{"!a", 1}]}}]},
             {"threshold 2^64", [{guid(7), 1 bsl 64, {w, [{"!a", 1}]}}]},
             {"words not a list", [{guid(7), 1, {w, <<"!a">>}}]},
             {"improper words", [{guid(7), 1, {w, [{"!a", 1} | x]}}]},
             {"item not a pair", [{guid(7), 1, {w, [{"!a", 1, 2}]}}]},
             {"word as a binary", [{guid(7), 1, {w, [{<<"!a">>, 1}]}}]},
             {"word not Latin-1", [{guid(7), 1, {w, [{[$!, 16#100], 1}]}}]},
             {"weight a float", [{guid(7), 1, {w, [{"!a", 2.5}]}}]},
             {"weight negative", [{guid(7), 1, {w, [{"!a", -1}]}}]}],
    [begin
         ok = lemma_core:clear_nif(),
         {T, R} = e2e_util:scheduler_cpu(
                    fun() -> badarg(fun() -> lemma_core:add_categories_nif(List) end) end),
         e2e_util:check("badarg: " ++ L, badarg, R),
         e2e_util:check_true("at once, under 2 s of CPU: " ++ L, T < 2000000),
         e2e_util:check("unchanged: " ++ L, [], matched([guid(7)], <<"a cat">>))
     end || {L, List} <- Cases],
    %% The elements before a bad one stay; the ones after are not applied.
    ok = lemma_core:clear_nif(),
    e2e_util:check("bad in the middle", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([Good, {guid(2), high, x}, {guid(3), high, {dict, Cat}}]) end)),
    e2e_util:check("before stays", [guid(1)], matched([guid(1)], <<"cat">>)),
    e2e_util:check("after not applied", [], matched([guid(3)], <<"cat">>)),
    e2e_util:check("set empties first", badarg, badarg(fun() -> lemma_core:set_categories_nif(x) end)),
    e2e_util:check("emptied", [], matched([guid(1)], <<"cat">>)),
    ok = lemma_core:add_categories_nif([Good, {guid(2), high, {dict, Cat}}]),
    e2e_util:check("set replaces all", ok, lemma_core:set_categories_nif([{guid(2), high, {dict, Cat}}])),
    e2e_util:check("set result", [guid(2)], matched([guid(1), guid(2)], <<"cat">>)),
    %% A good file.
    File = filename:join(Dir, "dict"),
    ok = file:write_file(File, Cat),
    e2e_util:check("file_dict", ok, lemma_core:add_categories_nif([{guid(8), "high", {file_dict, File}}])),
    e2e_util:check("file_dict match", [guid(8)], matched([guid(8)], <<"cat">>)),
    ok = lemma_core:clear_nif().

deletions() ->
    Cat = dict([1], [level(1, 64, 12, ["cat"])]),
    ok = lemma_core:add_categories_nif([{guid(N), high, {dict, Cat}} || N <- [1, 2, 3]]),
    e2e_util:check("del not a list", badarg, badarg(fun() -> lemma_core:del_categories_nif(guid(1)) end)),
    e2e_util:check("del improper", badarg, badarg(fun() -> lemma_core:del_categories_nif([guid(1) | guid(2)]) end)),
    e2e_util:check("nothing deleted", [guid(1), guid(2)], matched([guid(1), guid(2)], <<"cat">>)),
    e2e_util:check("del stops at a bad element", badarg,
                   badarg(fun() -> lemma_core:del_categories_nif([guid(1), x, guid(2)]) end)),
    e2e_util:check("deleted before it", [guid(2), guid(3)], matched([guid(1), guid(2), guid(3)], <<"cat">>)),
    e2e_util:check("del unknown and known", ok, lemma_core:del_categories_nif([guid(9), guid(2), guid(2)])),
    e2e_util:check("deleted", [guid(3)], matched([guid(1), guid(2), guid(3)], <<"cat">>)),
    e2e_util:check("del []", ok, lemma_core:del_categories_nif([])),
    ok = lemma_core:clear_nif().

%% --- scanning ---

scanning() ->
    ok = lemma_core:add_categories_nif([{guid(1), 1 bsl 30, {w, [{"!hello", 1}, {"!world", 1}, {"!cat", 1},
                                                             {u8("!mädchen"), 1}, {u8("!цат"), 1}]}}]),
    G = [guid(1)],
    Cases = [{"words", <<"Hello, World">>, <<>>, " hello world"},
             {"tags", <<"<p class=\"cat\">Cat</p>">>, <<>>, " cat"},
             {"references", <<"M&auml;dchen">>, <<>>, u8(" mädchen")},
             {"stray ampersand", <<"Hello & world; cat">>, <<>>, " hello world cat"},
             {"meta charset", <<"<meta charset=\"koi8-r\">", 16#C3, 16#C1, 16#D4>>, <<>>, u8(" цат")},
             {"caller's charset", <<"<meta charset=koi8-r>", 16#F6, 16#E0, 16#F2>>, <<"windows-1251">>, u8(" цат")},
             {"UTF-16 mark", <<16#FF, 16#FE, (unicode:characters_to_binary("cat", utf8, {utf16, little}))/binary>>,
              <<>>, " cat"},
             {"WOFF", <<"wOFF cat">>, <<>>, []},
             {"stop decoding", <<"cat">>, <<"utf-7">>, []}],
    [e2e_util:check("scan: " ++ L, {ok, {[], W}}, scan(G, T, C)) || {L, T, C, W} <- Cases],
    e2e_util:check("no GUIDs", {ok, {[], []}}, scan([], <<"cat">>)),
    e2e_util:check("unknown GUID", {ok, {[], []}}, scan([guid(9)], <<"cat">>)),
    e2e_util:check("GUID twice", {ok, {[], " cat cat"}}, scan([guid(1), guid(1)], <<"cat">>)),
    ok = lemma_core:add_categories_nif([{guid(2), 1, {w, [{"!cat", 1}]}}]),
    e2e_util:check("matched in request order", {ok, {[guid(2), guid(2)], " cat cat cat"}},
                   scan([guid(1), guid(2), guid(9), guid(2)], <<"cat">>)),
    Bad = [{"guids not a list", fun() -> scan(guid(1), <<>>) end},
           {"guids improper", fun() -> scan([guid(1) | guid(2)], <<>>) end},
           {"guid not a binary", fun() -> scan([guid(1), 1], <<>>) end},
           {"text not a binary", fun() -> scan(G, "cat") end},
           {"charset not a binary", fun() -> lemma_core:process_text_nif(G, <<>>, "utf-8", <<>>) end},
           {"extra not a binary", fun() -> lemma_core:process_text_nif(G, <<>>, <<>>, []) end}],
    [e2e_util:check("badarg: " ++ L, badarg, badarg(F)) || {L, F} <- Bad],
    %% A sub-binary and a large text come out the same as a fresh binary.
    Big = binary:copy(<<"<b>x</b> cat, ">>, 100000),
    <<_:3/binary, Sub/binary>> = <<"xx ", Big/binary>>,
    e2e_util:check("sub-binary", scan(G, Big), scan(G, Sub)),
    {ok, {[], BigWords}} = scan(G, Big),
    e2e_util:check("large text", 400000, length(BigWords)),
    ok = lemma_core:clear_nif().

japanese() ->
    ok = lemma_core:set_jp_enabled_nif(1),
    ok = lemma_core:add_categories_nif([{guid(1), 1000, {w, [{u8("!学生"), 1}, {u8("!日本"), 1}, {u8("!цат"), 1}]}}]),
    G = [guid(1)],
    S = "私は学生です。",
    Cases = [{"UTF-8", unicode:characters_to_binary(S), <<"utf-8">>},
             {"UTF-16LE", unicode:characters_to_binary(S, utf8, {utf16, little}), <<"utf-16">>},
             {"UTF-16BE", unicode:characters_to_binary(S, utf8, {utf16, big}), <<"utf-16be">>},
             {"four-byte units", unicode:characters_to_binary(S, utf8, {utf32, little}), <<"ucs-4">>},
             {"references", <<"&#23398;&#x751F;">>, <<>>}],
    [e2e_util:check("split: " ++ L, u8(" 学生"), words(G, T, C)) || {L, T, C} <- Cases],
    ShiftJis = <<"<meta charset=\"shift_jis\">", 16#93, 16#FA, 16#96, 16#7B>>,
    e2e_util:check("ICU code page", u8(" 日本"), words(G, ShiftJis)),
    %% Every form of declaration names the code page, quoted or not.
    Declarations = [<<"<meta charset=shift_jis>">>, <<"<meta charset='shift_jis'>">>,
                    <<"<?xml version='1.0' encoding='shift_jis'?>">>,
                    <<"<meta http-equiv=Content-Type content=text/html; charset=shift_jis>">>,
                    <<"<meta http-equiv='Content-Type' content='text/html; charset=shift_jis'>">>],
    [e2e_util:check("ICU code page: " ++ binary_to_list(D), u8(" 日本"), words(G, <<D/binary, 16#93, 16#FA, 16#96, 16#7B>>))
     || D <- Declarations],
    %% A form that converts a page of a code page the tables hold converts one that only ICU
    %% knows: an unquoted name ends where the tag or declaration does, after any '=' signs.
    Forms = [fun(N) -> <<"<meta charset=", N/binary, "/>">> end,
             fun(N) -> <<"<?xml version=\"1.0\" encoding=", N/binary, "?>">> end,
             fun(N) -> <<"<meta charset==", N/binary, ">">> end,
             fun(N) -> <<"<meta charset=\"", N/binary, "\"/>">> end],
    Pages = [{<<"koi8-r">>, <<16#C3, 16#C1, 16#D4>>, u8(" цат")},
             {<<"shift_jis">>, <<16#93, 16#FA, 16#96, 16#7B>>, u8(" 日本")},
             {<<"euc-jp">>, <<16#C6, 16#FC, 16#CB, 16#DC>>, u8(" 日本")},
             {<<"iso-2022-jp">>, <<27, "$B", 16#46, 16#7C, 16#4B, 16#5C, 27, "(B">>, u8(" 日本")},
             {<<"gb18030">>, <<16#C8, 16#D5, 16#B1, 16#BE>>, u8(" 日本")}],
    [e2e_util:check("declared: " ++ binary_to_list(Declaration), Words, words(G, <<Declaration/binary, Body/binary>>))
     || Form <- Forms, {Name, Body, Words} <- Pages, Declaration <- [Form(Name)]],
    ok = lemma_core:set_jp_enabled_nif(0),
    e2e_util:check("ICU code page with splitting off", [], words(G, ShiftJis)),
    ok = lemma_core:clear_nif().

%% --- dictionary bytes that are no dictionary ---

bad_dictionary_bytes() ->
    B = dict([5, 6], [level(0, 32, 12, ["a"]), level(3, 32, 12, ["b"])]),
    Cut = [badarg(fun() -> lemma_core:add_categories_nif([{guid(1), high, {dict, binary:part(B, 0, N)}}]) end)
           || N <- lists:seq(1, byte_size(B) - 1)],
    e2e_util:check("every cut refused", [], [R || R <- Cut, R =/= badarg]),
    e2e_util:check("the whole loads", ok, lemma_core:add_categories_nif([{guid(1), high, {dict, B}}])),
    Deep = lists:foldl(fun(_, T) -> {T} end, x, lists:seq(1, 200)),
    e2e_util:check("nested deeply", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(1), high, {dict, dict_bytes({{lvl, Deep}})}}]) end)),
    e2e_util:check("nested deeply in a list", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(1), high, {dict, dict_bytes([Deep])}}]) end)),
    rand:seed(exsss, {1, 2, 3}),
    Answers = [begin
                   Bytes = mutate(B, 1 + rand:uniform(4)),
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(2), high, {dict, Bytes}}]) end)
               end || _ <- lists:seq(1, 2000)],
    e2e_util:check("random bytes: ok or badarg", [], [A || A <- Answers, A =/= ok, A =/= badarg]),
    Noise = [badarg(fun() -> lemma_core:add_categories_nif([{guid(2), high, {dict, rand:bytes(rand:uniform(300))}}]) end)
             || _ <- lists:seq(1, 500)],
    e2e_util:check("noise: ok or badarg", [], [A || A <- Noise, A =/= ok, A =/= badarg]),
    ok = lemma_core:clear_nif().

mutate(B, 0) -> B;
mutate(B, N) ->
    P = rand:uniform(byte_size(B)) - 1,
    <<Head:P/binary, _, Tail/binary>> = B,
    mutate(<<Head/binary, (rand:uniform(256) - 1), Tail/binary>>, N - 1).

%% --- long word lists ---

%% Items of up to max_word_bytes (16384 by default) are built whatever they hold; longer ones
%% answer badarg and leave the category as it was.
long_word_lists() ->
    Phrase = lists:append(["!w" ++ integer_to_list(I) ++ " " || I <- lists:seq(1, 2400)]),
    e2e_util:check_true("2,400-word phrase within the limit", length(Phrase) =< 16384),
    e2e_util:check("2,400-word phrase", ok, lemma_core:add_categories_nif([{guid(1), 1, {w, [{Phrase, 1}]}}])),
    e2e_util:check("its words are prefix words only", [], matched([guid(1)], <<"w1 w2 w3">>)),
    Long = lists:duplicate(16383, $a),
    e2e_util:check("a 16,384-byte word", ok, lemma_core:add_categories_nif([{guid(2), 1, {w, [{[$! | Long], 1}]}}])),
    e2e_util:check("found", [guid(2)], matched([guid(2)], list_to_binary(Long))),
    Longer = lists:append(["!w" ++ integer_to_list(I) ++ " " || I <- lists:seq(1, 100000)]),
    e2e_util:check("100,000-word phrase", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(2), 1, {w, [{Longer, 1}]}}]) end)),
    e2e_util:check("a 300,000-letter word", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(2), 1, {w, [{lists:duplicate(300000, $a), 1}]}}]) end)),
    e2e_util:check("found still", [guid(2)], matched([guid(2)], list_to_binary(Long))),
    ok = lemma_core:clear_nif().

%% --- random texts in every decoding, splitting on: Words is always valid UTF-8 ---

random_texts() ->
    ok = lemma_core:set_jp_enabled_nif(1),
    ok = lemma_core:add_categories_nif([{guid(1), 1 bsl 30, {w, [{"!a", 1}, {"!b !c", 2}, {u8("!学"), 3},
                                                                 {u8("!学生"), 1}]}}]),
    Charsets = [<<>>, <<"utf-8">>, <<"utf-16">>, <<"utf-16be">>, <<"ucs-4">>, <<"koi8-r">>, <<"shift_jis">>],
    Pieces = [<<"a">>, <<"b">>, <<"c">>, <<" ">>, <<"<">>, <<">">>, <<"&">>, <<";">>, <<"#">>, <<"x">>,
              <<"1">>, <<"学"/utf8>>, <<"生"/utf8>>, <<0>>, <<16#FF>>, <<16#FE>>, <<16#80>>, <<16#D8, 16#3D>>,
              <<"<meta charset=\"shift_jis\">">>, <<16#93, 16#FA>>, <<"&#55357;">>, <<"&#x1F600;">>],
    rand:seed(exsss, {4, 5, 6}),
    Bad = [T || _ <- lists:seq(1, 3000),
                T <- [{lists:nth(rand:uniform(length(Charsets)), Charsets),
                       iolist_to_binary([lists:nth(rand:uniform(length(Pieces)), Pieces)
                                         || _ <- lists:seq(1, rand:uniform(60))])}],
                not valid_words(scan([guid(1)], element(2, T), element(1, T)))],
    e2e_util:check("Words valid UTF-8", [], Bad),
    ok = lemma_core:set_jp_enabled_nif(0),
    ok = lemma_core:clear_nif().

valid_words({ok, {_, Words}}) -> is_binary(unicode:characters_to_binary(list_to_binary(Words)));
valid_words(_) -> false.

%% --- a category replaced while it is scanned is never missing ---

replaced_while_scanned() ->
    Cat = dict([1], [level(1, 64, 12, ["cat"])]),
    ok = lemma_core:add_categories_nif([{guid(1), high, {dict, Cat}}]),
    Self = self(),
    Replacer = spawn_link(fun() -> replace_loop(Cat, 0) end),
    Scanners = [spawn_link(fun() -> Self ! {scanned, [R || _ <- lists:seq(1, 3000),
                                                           R <- [matched([guid(1)], <<"a cat">>)],
                                                           R =/= [guid(1)]]}
                           end) || _ <- lists:seq(1, 4)],
    %% No deadline in wall time, which the load of a shared machine stretches: a scanner that never
    %% ends holds the test until its time limit.
    Missing = lists:append([receive {scanned, M} -> M end || _ <- Scanners]),
    unlink(Replacer),
    exit(Replacer, kill),
    e2e_util:check("never missing while replaced", [], Missing),
    ok = lemma_core:clear_nif().

replace_loop(Cat, N) ->
    Element = case N rem 2 of
                  0 -> {guid(1), high, {dict, Cat}};
                  1 -> {guid(1), 1, {w, [{"!cat", 1}]}}
              end,
    ok = lemma_core:update_categories_nif([Element]),
    replace_loop(Cat, N + 1).

%% --- purge and reload: no categories, splitting off, settings from load_info ---

purge_and_reload(Lib) ->
    ok = lemma_core:add_categories_nif([{guid(1), 1, {w, [{"!cat", 1}, {u8("!学生"), 1}]}}]),
    ok = lemma_core:set_jp_enabled_nif(1),
    reload(Lib, [{max_dict_bytes, 200}, {max_build_bytes, 5242880 + 6553500}, {max_run_units, 1},
                 {max_word_bytes, 8}]),
    e2e_util:check("categories gone", [], matched([guid(1)], <<"cat">>)),
    ok = lemma_core:add_categories_nif([{guid(1), 1000, {w, [{"!cat", 1}, {u8("!学生"), 1}]}}]),
    e2e_util:check("splitting off after reload", [], words([guid(1)], <<"私は学生です"/utf8>>, <<"utf-8">>)),
    ok = lemma_core:set_jp_enabled_nif(1),
    e2e_util:check("max_run_units 1: one character at a time", [],
                   words([guid(1)], <<"私は学生です"/utf8>>, <<"utf-8">>)),
    e2e_util:check("one weight within max_build_bytes", ok,
                   lemma_core:add_categories_nif([{guid(2), 1, {w, [{"!a", 1}, {"!b", 1}]}}])),
    e2e_util:check("two weights beyond it", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(2), 1, {w, [{"!a", 1}, {"!b", 2}]}}]) end)),
    e2e_util:check("the earlier category stays", [guid(2)], matched([guid(2)], <<"a">>)),
    e2e_util:check("a phrase of max_word_bytes", ok,
                   lemma_core:add_categories_nif([{guid(5), 1, {w, [{"!ab !cde", 1}, {u8("!äöü"), 1}]}}])),
    e2e_util:check("built", [guid(5)], matched([guid(5)], <<"ab cde">>)),
    e2e_util:check("a phrase beyond it", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(5), 1, {w, [{"!ab !cdef", 1}]}}]) end)),
    e2e_util:check("a word of 300 bytes beyond it", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(5), 1, {w, [{lists:duplicate(300, $a), 1}]}}]) end)),
    Small = dict([1], [level(1, 8, 12, ["a"])]),
    e2e_util:check_true("small dictionary", byte_size(Small) =< 200),
    e2e_util:check("within max_dict_bytes", ok, lemma_core:add_categories_nif([{guid(3), high, {dict, Small}}])),
    e2e_util:check("beyond max_dict_bytes", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(3), high, {dict, dict([1], [level(1, 100, 12, ["a"])])}}]) end)),
    %% One item is read, split and stored in one piece: the setting goes no higher than 16384.
    reload(Lib, [{max_word_bytes, 4294967294}]),
    e2e_util:check("a 16,384-byte word within the highest max_word_bytes", ok,
                   lemma_core:add_categories_nif([{guid(5), 1, {w, [{[$! | lists:duplicate(16383, $a)], 1}]}}])),
    [e2e_util:check("beyond the highest max_word_bytes: " ++ L, badarg,
                    badarg(fun() -> lemma_core:add_categories_nif([{guid(5), 1, {w, [{W, 1}]}}]) end))
     || {L, W} <- [{"16,385 bytes", [$! | lists:duplicate(16384, $a)]},
                   {"1,000,000 letters", [$! | lists:duplicate(1000000, $a)]},
                   {"400,000 tokens", lists:append(lists:duplicate(400000, "!a "))}]],
    reload(Lib, [{max_dict_levels, 2}]),
    Levels = fun(N) -> dict([1], [level(I, 1, 1, []) || I <- lists:seq(1, N)]) end,
    e2e_util:check("max_dict_levels levels", ok, lemma_core:add_categories_nif([{guid(4), high, {dict, Levels(2)}}])),
    e2e_util:check("beyond max_dict_levels", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(4), high, {dict, Levels(3)}}]) end)),
    reload(Lib, 0),
    ok = lemma_core:set_jp_enabled_nif(1),
    ok = lemma_core:add_categories_nif([{guid(1), 1000, {w, [{u8("!学生"), 1}]}}]),
    e2e_util:check("defaults again", u8(" 学生"), words([guid(1)], <<"私は学生です"/utf8>>, <<"utf-8">>)),
    e2e_util:check("164 weights beyond the default build limit", badarg,
                   badarg(fun() -> lemma_core:add_categories_nif([{guid(1), 1, {w, [{"!a", I} || I <- lists:seq(1, 164)]}}]) end)),
    e2e_util:check("163 weights allowed", ok,
                   lemma_core:add_categories_nif([{guid(1), 1, {w, [{"!a", I} || I <- lists:seq(1, 163)]}}])).

reload(Lib, LoadInfo) ->
    code:delete(lemma_core),
    code:purge(lemma_core),
    {module, lemma_core} = code:load_file(lemma_core),
    e2e_util:check("reload", ok, lemma_core:load(Lib, LoadInfo)).
