#!/usr/bin/env escript
%%! +A 4
%% pattern_drv inside a real node (four async threads): control answers, job messages, and
%% ports closed while their jobs still run.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("pattern_drv"),
    e2e_util:load_driver(e2e_util:build_path("pattern/pattern_drv.so")),
    Dir = tmp_dir(),
    new_port_cases(),
    compile_cases(),
    load_cases(Dir),
    close_while_running(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:finish().

new_port_cases() ->
    P = open(),
    e2e_util:check("check before any job", -22, ctl(P, 2, "abc")),
    [e2e_util:check("unknown command " ++ integer_to_list(C), -22, ctl(P, C, "x"))
     || C <- [4, 100, 16#ffffffff]],
    e2e_util:check("answer is 4 native bytes", <<-22:32/signed-native>>,
                   port_control(P, 4, <<>>)),
    port_close(P).

compile_cases() ->
    P = open(),
    e2e_util:check("add", 0, ctl(P, 0, "abc")),
    e2e_util:check("add anchored", 0, ctl(P, 0, "^start*end$")),
    e2e_util:check("compile queued", 0, ctl(P, 1, "")),
    e2e_util:check("compile completes", {complete}, await()),
    e2e_util:check("match", 1, ctl(P, 2, "xxabcxx")),
    e2e_util:check("no match", 0, ctl(P, 2, "ab")),
    e2e_util:check("start fragment then end", 1, ctl(P, 2, "start and end")),
    e2e_util:check("start fragment not first", 0, ctl(P, 2, "a start and end")),
    %% patterns added after a compile wait for the next one
    e2e_util:check("add after compile", 0, ctl(P, 0, <<"a", 0, "b">>)),
    e2e_util:check("old matcher still there", 0, ctl(P, 2, <<"x", 0, "a", 0, "b">>)),
    e2e_util:check("second compile", 0, ctl(P, 1, "")),
    e2e_util:check("second compile completes", {complete}, await()),
    e2e_util:check("zero bytes taken whole", 1, ctl(P, 2, <<"x", 0, "a", 0, "b">>)),
    e2e_util:check("only the new trie", 0, ctl(P, 2, "abc")),
    e2e_util:check("zero byte breaks the pattern", 0, ctl(P, 2, <<"a", 0, 0, "b">>)),
    e2e_util:check("empty compile", 0, ctl(P, 1, "")),
    e2e_util:check("empty compile completes", {complete}, await()),
    e2e_util:check("empty matcher", 0, ctl(P, 2, "abc")),
    ctl(P, 0, "*"),
    ctl(P, 1, ""),
    e2e_util:check("star compile completes", {complete}, await()),
    e2e_util:check("star matches empty text", 1, ctl(P, 2, "")),
    e2e_util:check("star matches any text", 1, ctl(P, 2, "zzz")),
    port_close(P).

load_cases(Dir) ->
    Tree = filename:join(Dir, "aab.tree"),
    ok = file:write_file(filename:join(Dir, "aab.list"), "aab\n"),
    "ok\n" = os:cmd(e2e_util:build_path("pattern/pattern_trie") ++ " -c -f " ++
                    filename:join(Dir, "aab.list") ++ " -o " ++ Tree),
    {ok, Good} = file:read_file(Tree),
    P = open(),
    ctl(P, 0, "pending"),
    ctl(P, 1, ""),
    {complete} = await(),
    ctl(P, 0, "later"),
    e2e_util:check("load queued", 0, ctl(P, 3, Tree)),
    e2e_util:check("load completes", {complete}, await()),
    e2e_util:check("loaded matcher answers", 1, ctl(P, 2, "xaab")),
    e2e_util:check("loaded matcher replaced the compiled one", 0, ctl(P, 2, "pending")),
    ctl(P, 1, ""),
    {complete} = await(),
    e2e_util:check("trie untouched by the load", 1, ctl(P, 2, "later")),
    Missing = filename:join(Dir, "missing.tree"),
    e2e_util:check("load of a missing file queued", 0, ctl(P, 3, Missing)),
    e2e_util:check("missing file", {error, "Error open file " ++ Missing}, await()),
    e2e_util:check("no matcher after a failed load", -22, ctl(P, 2, "later")),
    NulPath = <<"/tmp/x", 0, "y">>,
    ctl(P, 3, NulPath),
    e2e_util:check("zero byte in the path", {error, "Error open file " ++ binary_to_list(NulPath)},
                   await()),
    Damaged = [{"bad magic", <<0:28/unit:8>>, "Invalid AC tree file format"},
               {"short", <<"abc">>, "File i/o error"},
               {"cut", binary:part(Good, 0, 600), "File i/o error"},
               {"version", <<(binary:part(Good, 0, 4))/binary, 2:32/little,
                             (binary:part(Good, 8, byte_size(Good) - 8))/binary>>,
                "Invalid AC tree file version, expected version=1"},
               {"huge cell count", <<(binary:part(Good, 0, 8))/binary, 16#ffffffff:32/little,
                                     (binary:part(Good, 12, byte_size(Good) - 12))/binary>>,
                "File i/o error"},
               {"transition past the table",
                <<(binary:part(Good, 0, 540 + 8 * 3 + 4))/binary, 1000:32/little,
                  (binary:part(Good, 540 + 8 * 3 + 8, byte_size(Good) - 572))/binary>>,
                "Invalid AC tree file format"}],
    [begin
         Path = filename:join(Dir, Name),
         ok = file:write_file(Path, Bytes),
         0 = ctl(P, 3, Path),
         e2e_util:check("damaged: " ++ Name, {error, Text}, await())
     end || {Name, Bytes, Text} <- Damaged],
    ctl(P, 3, Tree),
    e2e_util:check("good file after damaged ones", {complete}, await()),
    e2e_util:check("good file answers", 1, ctl(P, 2, "aab")),
    port_close(P).

%% A big compile, and a load, whose ports close before the jobs finish: the node lives on,
%% no message arrives from the closed port, and other ports keep working.
close_while_running() ->
    P = open(),
    add_many(P, 50000),
    T0 = erlang:monotonic_time(millisecond),
    0 = ctl(P, 1, ""),
    port_close(P),
    Q = open(),
    add_many(Q, 50000),
    0 = ctl(Q, 1, ""),
    0 = ctl(Q, 3, "/nonexistent/tree"),
    port_close(Q),
    e2e_util:check("no message from closed ports", none, await(3000)),
    R = open(),
    ctl(R, 0, "still"),
    ctl(R, 1, ""),
    e2e_util:check("port after closed ones", {complete}, await(60000)),
    e2e_util:check("port after closed ones matches", 1, ctl(R, 2, "still here")),
    io:format("closed ports test took ~b ms~n", [erlang:monotonic_time(millisecond) - T0]),
    port_close(R).

add_many(P, N) ->
    rand:seed(exsss, {1, 2, 3}),
    lists:foreach(fun(I) ->
                          Word = [$a + rand:uniform(26) - 1 || _ <- lists:seq(1, 12)],
                          0 = ctl(P, 0, Word ++ "." ++ integer_to_list(I) ++ ".example")
                  end, lists:seq(1, N)).

%% --- helpers ---

open() -> open_port({spawn_driver, "pattern_drv"}, [binary]).

ctl(Port, Cmd, Data) ->
    <<N:32/signed-native>> = port_control(Port, Cmd, Data),
    N.

await() -> await(20000).
await(Timeout) ->
    receive
        Msg -> Msg
    after Timeout -> none
    end.

tmp_dir() ->
    Dir = "/tmp/pattern_drv_e2e_" ++ os:getpid(),
    ok = filelib:ensure_dir(Dir ++ "/"),
    Dir.
