#!/usr/bin/env escript
%% bloomset_nif in a real node: every NIF's answers, badarg for arguments of the wrong kind and
%% for bad stored forms (the node keeps running), both stored forms, purge and reload with
%% settings, and concurrent callers.
%% Compiled: interpreted, the concurrent callers' loop took some 50 times the CPU of their NIF
%% calls, and minutes on a loaded machine.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("bloomset_e2e"),
    StubDir = e2e_util:build_path("nif/bloomset/erl"),
    code:add_patha(StubDir),
    Lib = e2e_util:build_path("nif/bloomset/bloomset_nif"),
    e2e_util:check("load", ok, bloomset:load(Lib, [])),
    unbound_names(),
    queries_and_modified_flag(),
    badarg_cases(),
    list_form(),
    binary_form(),
    copy_clear_destroy(),
    categories_and_capacity(),
    concurrent_callers(),
    printed_line(StubDir, Lib),
    purge_and_reload(Lib),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

badarg(F) ->
    try F() catch error:badarg -> badarg end.

golden_filter() -> <<0,1,8,32,128,0,2,16,64>>.

unbound_names() ->
    Valid = [{1, 7, golden_filter()}],
    Checks = [{"islist", fun() -> bloomset:islist_nif(nobody, "abc") end},
              {"direct_islist", fun() -> bloomset:direct_islist_nif(nobody, "abc") end},
              {"set", fun() -> bloomset:set_nif(nobody, 0, ["abc"]) end},
              {"clear", fun() -> bloomset:clear_nif(nobody) end},
              {"serialize", fun() -> bloomset:serialize_nif(nobody) end},
              {"deserialize", fun() -> bloomset:deserialize_nif(nobody, Valid) end},
              {"deserialize before its levels are read", fun() -> bloomset:deserialize_nif(nobody, x) end},
              {"bdeserialize", fun() -> bloomset:bdeserialize_nif(nobody, term_to_binary(Valid)) end},
              {"is_modified", fun() -> bloomset:is_modified(nobody) end},
              {"reset_modified", fun() -> bloomset:reset_modified(nobody) end},
              {"copy to an unbound name", fun() -> ok = bloomset:create_nif(src, [1]),
                                                   bloomset:copy_nif(nobody, src) end},
              {"copy from an unbound name", fun() -> bloomset:copy_nif(src, nobody) end}],
    [e2e_util:check("unbound " ++ L, false, F()) || {L, F} <- Checks],
    e2e_util:check("destroy unbound", ok, bloomset:destroy_nif(nobody)).

queries_and_modified_flag() ->
    ok = bloomset:create_nif(l, [10, 10]),
    e2e_util:check("no match", {ok, []}, bloomset:islist_nif(l, "http://a.example/")),
    e2e_util:check("fresh list unmodified", {ok, false}, bloomset:is_modified(l)),
    e2e_util:check("set", ok, bloomset:set_nif(l, 1, ["http://a.example/"])),
    e2e_util:check("match", {ok, [1]}, bloomset:islist_nif(l, "http://a.example/")),
    e2e_util:check("direct match", {ok, [1]}, bloomset:direct_islist_nif(l, "http://a.example/")),
    e2e_util:check("modified", {ok, true}, bloomset:is_modified(l)),
    e2e_util:check("reset", ok, bloomset:reset_modified(l)),
    e2e_util:check("reset modified", {ok, false}, bloomset:is_modified(l)),
    e2e_util:check("present word changes nothing", ok, bloomset:set_nif(l, 1, ["http://a.example/"])),
    e2e_util:check("still unmodified", {ok, false}, bloomset:is_modified(l)),
    e2e_util:check("unknown category is ok", ok, bloomset:set_nif(l, 7, ["x"])),
    e2e_util:check("Latin-1 bytes", ok, bloomset:set_nif(l, 0, [[0, 255, $a], []])),
    e2e_util:check("Latin-1 match", {ok, [0]}, bloomset:islist_nif(l, [0, 255, $a])),
    e2e_util:check("empty word", {ok, [0]}, bloomset:islist_nif(l, "")),
    [begin
         Long = lists:duplicate(N, $u),
         e2e_util:check("set long url " ++ integer_to_list(N), ok, bloomset:set_nif(l, 0, [Long])),
         e2e_util:check("long url " ++ integer_to_list(N), {ok, [0]}, bloomset:islist_nif(l, Long)),
         e2e_util:check("long url with a wide character", badarg,
                        badarg(fun() -> bloomset:islist_nif(l, Long ++ [256]) end)),
         e2e_util:check("improper long url", badarg,
                        badarg(fun() -> bloomset:islist_nif(l, Long ++ [$a | $b]) end))
     end || N <- [510, 511, 512, 5000]],
    e2e_util:check("prefix of a long url", {ok, []}, bloomset:islist_nif(l, lists:duplicate(509, $u))).

badarg_cases() ->
    ok = bloomset:create_nif(b, [4]),
    ok = bloomset:create_nif(target, [1]),
    Deep = lists:foldl(fun(_, T) -> [T] end, [], lists:seq(1, 500)),
    Cases =
        [{"name not an atom", fun() -> bloomset:create_nif("b", [1]) end},
         {"sizes not a list", fun() -> bloomset:create_nif(b2, 5) end},
         {"negative size", fun() -> bloomset:create_nif(b2, [-1]) end},
         {"size of 2^64", fun() -> bloomset:create_nif(b2, [1 bsl 64]) end},
         {"size beyond the largest level", fun() -> bloomset:create_nif(b2, [188392443]) end},
         {"url as a binary", fun() -> bloomset:islist_nif(b, <<"abc">>) end},
         {"url with a character above 255", fun() -> bloomset:islist_nif(b, [97, 256]) end},
         {"improper url", fun() -> bloomset:islist_nif(b, [97 | 98]) end},
         {"url name not an atom", fun() -> bloomset:direct_islist_nif(<<"b">>, "x") end},
         {"negative category", fun() -> bloomset:set_nif(b, -1, ["x"]) end},
         {"words not a list", fun() -> bloomset:set_nif(b, 0, "x") end},
         {"destroy name", fun() -> bloomset:destroy_nif("b") end},
         {"clear name", fun() -> bloomset:clear_nif(1) end},
         {"serialize name", fun() -> bloomset:serialize_nif(1.0) end},
         {"levels not a list", fun() -> bloomset:deserialize_nif(target, x) end},
         {"level of arity 2", fun() -> bloomset:deserialize_nif(target, [{1, 7}]) end},
         {"negative element count", fun() -> bloomset:deserialize_nif(target, [{-1, 7, <<>>}]) end},
         {"filter not a binary", fun() -> bloomset:deserialize_nif(target, [{1, 7, "abc"}]) end},
         {"hash count above 64", fun() -> bloomset:deserialize_nif(target, [{1, 65, <<0>>}]) end},
         {"binary form not a binary", fun() -> bloomset:bdeserialize_nif(target, [131]) end},
         {"empty binary form", fun() -> bloomset:bdeserialize_nif(target, <<>>) end},
         {"binary form of []", fun() -> bloomset:bdeserialize_nif(target, term_to_binary([])) end},
         {"binary form of an atom", fun() -> bloomset:bdeserialize_nif(target, term_to_binary(x)) end},
         {"binary form with a bare level", fun() -> bloomset:bdeserialize_nif(target, term_to_binary([5])) end},
         {"binary form cut short", fun() -> B = term_to_binary([{1, 7, golden_filter()}]),
                                            bloomset:bdeserialize_nif(target, binary:part(B, 0, byte_size(B) - 3)) end},
         {"binary form with a huge length", fun() -> bloomset:bdeserialize_nif(target, <<131, 108, 255, 255, 255, 255, 106>>) end},
         {"binary form nested deeply", fun() -> bloomset:bdeserialize_nif(target, term_to_binary([Deep])) end},
         {"binary form hash count above 64", fun() -> bloomset:bdeserialize_nif(target, term_to_binary([{1, 65, <<0>>}])) end},
         {"copy name", fun() -> bloomset:copy_nif(b, "x") end},
         {"is_modified name", fun() -> bloomset:is_modified(1) end},
         {"reset_modified name", fun() -> bloomset:reset_modified(1) end}],
    [e2e_util:check("badarg: " ++ L, badarg, badarg(F)) || {L, F} <- Cases],
    e2e_util:check("target kept its list", {ok, [{0, 7, <<0:72>>}]}, bloomset:serialize_nif(target)),

    e2e_util:check("word as a binary", badarg, badarg(fun() -> bloomset:set_nif(b, 0, ["w1", <<"w2">>]) end)),
    e2e_util:check("nothing of that call stored", {ok, []}, bloomset:islist_nif(b, "w1")),
    e2e_util:check("still unmodified after badarg", {ok, false}, bloomset:is_modified(b)),

    e2e_util:check("bad sizes", badarg, badarg(fun() -> bloomset:create_nif(b, [10, x]) end)),
    e2e_util:check("bound without categories", {ok, []}, bloomset:islist_nif(b, "w1")),
    e2e_util:check("set into no category", ok, bloomset:set_nif(b, 0, ["w1"])),
    e2e_util:check("stored nothing", {ok, []}, bloomset:islist_nif(b, "w1")).

list_form() ->
    ok = bloomset:create_nif(g, [1]),
    ok = bloomset:set_nif(g, 0, ["abc"]),
    e2e_util:check("golden level", {ok, [{1, 7, golden_filter()}]}, bloomset:serialize_nif(g)),

    ok = bloomset:create_nif(s, [0, 3, 50]),
    ok = bloomset:set_nif(s, 1, ["one", "two"]),
    ok = bloomset:set_nif(s, 2, ["two", "three"]),
    {ok, Levels} = bloomset:serialize_nif(s),
    e2e_util:check("level shapes", [{0, 7, 9}, {2, 7, 37}, {2, 7, 592}],
                   [{E, H, byte_size(F)} || {E, H, F} <- Levels]),
    ok = bloomset:create_nif(t, []),
    e2e_util:check("empty list form", {ok, []}, bloomset:serialize_nif(t)),
    e2e_util:check("deserialize", ok, bloomset:deserialize_nif(t, Levels)),
    e2e_util:check("same levels", {ok, Levels}, bloomset:serialize_nif(t)),
    [e2e_util:check("same answer " ++ W, bloomset:islist_nif(s, W), bloomset:islist_nif(t, W))
     || W <- ["one", "two", "three", "four"]],
    e2e_util:check("loaded list takes words", ok, bloomset:set_nif(t, 0, ["zero"])),
    e2e_util:check("loaded word found", {ok, [0]}, bloomset:islist_nif(t, "zero")),

    Big = [{3000000000, 7, <<0:72>>}],
    ok = bloomset:deserialize_nif(t, Big),
    e2e_util:check("element count above 2^31 reads back", {ok, Big}, bloomset:serialize_nif(t)),
    ok = bloomset:deserialize_nif(t, [{5, 7, <<>>}, {1, 1, <<255>>}]),
    e2e_util:check("empty filter matches nothing, one-position level matches", {ok, [1]},
                   bloomset:islist_nif(t, "abc")),
    e2e_util:check("deserialize []", ok, bloomset:deserialize_nif(t, [])),
    e2e_util:check("no categories", {ok, []}, bloomset:serialize_nif(t)).

binary_form() ->
    {ok, Levels} = bloomset:serialize_nif(s),
    ok = bloomset:create_nif(u, []),
    e2e_util:check("bdeserialize", ok, bloomset:bdeserialize_nif(u, term_to_binary(Levels))),
    e2e_util:check("same levels from binary", {ok, Levels}, bloomset:serialize_nif(u)),
    e2e_util:check("tuple of levels", ok,
                   bloomset:bdeserialize_nif(u, term_to_binary({{1, 7, golden_filter()}}))),
    e2e_util:check("golden from binary", {ok, [0]}, bloomset:islist_nif(u, "abc")),
    e2e_util:check("level lists and filter strings", ok,
                   bloomset:bdeserialize_nif(u, term_to_binary([[1, 7, binary_to_list(golden_filter())]]))),
    e2e_util:check("golden from lists", {ok, [{1, 7, golden_filter()}]}, bloomset:serialize_nif(u)),
    e2e_util:check("empty tuple of levels", ok, bloomset:bdeserialize_nif(u, term_to_binary({}))),
    e2e_util:check("no categories from {}", {ok, []}, bloomset:serialize_nif(u)).

copy_clear_destroy() ->
    ok = bloomset:set_nif(s, 1, ["more"]),
    e2e_util:check("copy onto itself", ok, bloomset:copy_nif(s, s)),
    e2e_util:check("copy unmodified", {ok, false}, bloomset:is_modified(s)),
    e2e_util:check("copy keeps words", {ok, [1]}, bloomset:islist_nif(s, "more")),
    ok = bloomset:create_nif(c, []),
    e2e_util:check("copy", ok, bloomset:copy_nif(c, s)),
    e2e_util:check("copy equal", bloomset:serialize_nif(s), bloomset:serialize_nif(c)),
    e2e_util:check("clear", ok, bloomset:clear_nif(c)),
    e2e_util:check("cleared", {ok, []}, bloomset:serialize_nif(c)),
    e2e_util:check("set after clear", ok, bloomset:set_nif(c, 0, ["x"])),
    e2e_util:check("destroy", ok, bloomset:destroy_nif(c)),
    e2e_util:check("destroyed", false, bloomset:islist_nif(c, "x")).

categories_and_capacity() ->
    ok = bloomset:create_nif(wide, lists:duplicate(300, 2)),
    ok = bloomset:set_nif(wide, 299, ["deep"]),
    ok = bloomset:set_nif(wide, 3, ["deep"]),
    e2e_util:check("category numbers above 255", {ok, [3, 299]}, bloomset:islist_nif(wide, "deep")),
    ok = bloomset:create_nif(z, [0]),
    ok = bloomset:set_nif(z, 0, ["first", "second", "third"]),
    e2e_util:check("capacity 0 holds words",
                   [{ok, [0]}, {ok, [0]}, {ok, [0]}],
                   [bloomset:islist_nif(z, W) || W <- ["first", "second", "third"]]),
    {ok, ZLevels} = bloomset:serialize_nif(z),
    e2e_util:check("base level holds one word", [1], [E || {E, _, _} <- ZLevels]),
    %% The two largest levels (620,756,992 and 1,241,513,984 bytes): their zero pages are not
    %% committed until bits are set, and their positions use the bit count reduced to 32 bits.
    e2e_util:check("largest levels", ok, bloomset:create_nif(huge, [47098111, 94196222])),
    e2e_util:check("set into the largest levels", ok, bloomset:set_nif(huge, 1, ["abc"])),
    ok = bloomset:set_nif(huge, 0, ["abd"]),
    e2e_util:check("found in the largest level", {ok, [1]}, bloomset:islist_nif(huge, "abc")),
    e2e_util:check("found in the next largest", {ok, [0]}, bloomset:islist_nif(huge, "abd")),
    ok = bloomset:destroy_nif(huge).

concurrent_callers() ->
    Names = [k1, k2, k3],
    Worker = fun(I) ->
                 fun() ->
                     receive go -> ok end,
                     [begin
                          N = lists:nth(1 + (I + J) rem 3, Names),
                          Word = integer_to_list(J),
                          case J rem 5 of
                              0 -> bloomset:create_nif(N, [100, 100]);
                              1 -> bloomset:copy_nif(N, lists:nth(1 + J rem 3, Names));
                              2 -> bloomset:serialize_nif(N);
                              _ -> bloomset:set_nif(N, J rem 2, [Word]),
                                   bloomset:islist_nif(N, Word)
                          end
                      end || J <- lists:seq(1, 2000)],
                     exit({done, I})
                 end
             end,
    %% All eight start together, so that their calls overlap. No deadline in wall time, which the
    %% load of a shared machine stretches: callers that never finish hold the test until the
    %% test's own time limit.
    Workers = [spawn_monitor(Worker(I)) || I <- lists:seq(1, 8)],
    [Pid ! go || {Pid, _} <- Workers],
    Done = [receive {'DOWN', Ref, process, Pid, Reason} -> case Reason of {done, I} -> I; _ -> Reason end end
            || {Pid, Ref} <- Workers],
    e2e_util:check("concurrent callers finish", lists:seq(1, 8), lists:sort(Done)).

printed_line(StubDir, Lib) ->
    Eval = io_lib:format("bloomset:load(~p, []), catch bloomset:bdeserialize_nif(\"x\", 1), halt().",
                         [Lib]),
    Out = os:cmd("erl -noshell -pa " ++ StubDir ++ " -eval '" ++ lists:flatten(Eval) ++ "'"),
    e2e_util:check_true("line printed before the checks",
                        string:find(Out, "binary deserialize\r\n") =/= nomatch).

purge_and_reload(Lib) ->
    code:delete(bloomset),
    code:purge(bloomset),
    {module, bloomset} = code:load_file(bloomset),
    e2e_util:check("reload", ok, bloomset:load(Lib, [{max_level_bytes, 100}, {max_hash_count, 3}])),
    e2e_util:check("lists gone after reload", false, bloomset:islist_nif(l, "http://a.example/")),
    e2e_util:check("level size limit", badarg, badarg(fun() -> bloomset:create_nif(r, [11]) end)),
    e2e_util:check("within the limit", ok, bloomset:create_nif(r, [10])),
    e2e_util:check("hash count limit", badarg,
                   badarg(fun() -> bloomset:deserialize_nif(r, [{1, 4, <<0>>}]) end)),
    e2e_util:check("within the hash count limit", ok, bloomset:deserialize_nif(r, [{1, 3, <<0>>}])),
    code:delete(bloomset),
    code:purge(bloomset),
    {module, bloomset} = code:load_file(bloomset),
    e2e_util:check("reload with defaults", ok, bloomset:load(Lib, 0)),
    e2e_util:check("works after second reload", ok, bloomset:create_nif(r, [11])).
