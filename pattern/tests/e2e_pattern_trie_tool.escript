#!/usr/bin/env escript
%% The pattern_trie tool as a user runs it: exact standard output and exit codes.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("pattern_trie_tool"),
    Dir = tmp_dir(),
    usage_cases(),
    compile_cases(Dir),
    test_cases(Dir),
    failure_cases(Dir),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:finish().

usage() ->
    "pattern_trie -c -f <list_file> -o <tree_file>\n"
    "\tcompile patterns form <list_file>  and save to <tree_file>\n"
    "pattern_trie -t <tree_file> -p <patterns>\n"
    "\t test patterns from file <patterns> in tree from file <tree_file>\n"
    "\t -v - verbose\n".

usage_cases() ->
    U = usage(),
    Cases = [{"no arguments", [], {U, 1}},
             {"-h", ["-h"], {U, 0}},
             {"-h before an unknown option", ["-h", "-z"], {U, 0}},
             {"unknown option before -h", ["-z", "-h"], {U, 1}},
             {"compile and test together", ["-c", "-f", "a", "-o", "b", "-t", "c"], {U, 1}},
             {"compile without -o", ["-c", "-f", "a"], {U, 1}},
             {"test without -p", ["-t", "a"], {U, 1}},
             {"missing argument", ["-c", "-o", "x", "-f"], {U, 1}},
             {"files without a mode", ["-f", "a", "-o", "b"], {U, 1}}],
    [e2e_util:check("usage: " ++ L, Want, run(Args)) || {L, Args, Want} <- Cases].

compile_cases(Dir) ->
    List = write(Dir, "aab.list", "aab\n"),
    Tree = filename:join(Dir, "aab.tree"),
    e2e_util:check("compile aab", {"ok\n", 0}, run(["-c", "-f", List, "-o", Tree])),
    e2e_util:check("aab tree size", 632, filelib:file_size(Tree)),
    Lf = write(Dir, "lf.list", "^abc\n\nx*y$\nlast"),
    Crlf = write(Dir, "crlf.list", "^abc\r\n\r\nx*y$\r\nlast"),
    e2e_util:check("verbose counts empty lines", {"Patterns read: 4\nok\n", 0},
                   run(["-v", "-o", tree(Dir, "lf"), "-f", Lf, "-c"])),
    e2e_util:check("crlf list", {"ok\n", 0}, run(["-c", "-f", Crlf, "-o", tree(Dir, "crlf")])),
    e2e_util:check("crlf list gives the same tree",
                   file:read_file(tree(Dir, "lf")), file:read_file(tree(Dir, "crlf"))),
    Empty = write(Dir, "empty.list", ""),
    e2e_util:check("empty list", {"ok\n", 0}, run(["-c", "-f", Empty, "-o", tree(Dir, "empty")])),
    e2e_util:check("repeated option keeps the last", {"ok\n", 0},
                   run(["-c", "-f", "/nonexistent", "-f", List, "-o", tree(Dir, "again")])).

test_cases(Dir) ->
    Lines = write(Dir, "lines.txt", "xaab\nab\r\naab\r\n\naabaab"),
    e2e_util:check("test mode", {"Paterns read: 5\nMatched: 3\nok\n", 0},
                   run(["-v", "-t", tree(Dir, "aab"), "-p", Lines])),
    e2e_util:check("test mode quiet", {"ok\n", 0}, run(["-t", tree(Dir, "aab"), "-p", Lines])),
    Star = write(Dir, "star.list", "abc\n*\n"),
    run(["-c", "-f", Star, "-o", tree(Dir, "star")]),
    e2e_util:check("star tree is match-all", 544, filelib:file_size(tree(Dir, "star"))),
    e2e_util:check("star matches every line", {"Paterns read: 5\nMatched: 5\nok\n", 0},
                   run(["-t", tree(Dir, "star"), "-p", Lines, "-v"])),
    EndList = write(Dir, "end.list", "abc$\n"),
    run(["-c", "-f", EndList, "-o", tree(Dir, "end")]),
    CrText = write(Dir, "cr.txt", "abc\r\nabc\r\nabc"),
    e2e_util:check("carriage returns defeat end anchors", {"Paterns read: 3\nMatched: 1\nok\n", 0},
                   run(["-t", tree(Dir, "end"), "-p", CrText, "-v"])),
    e2e_util:check("empty tree matches nothing", {"Paterns read: 5\nMatched: 0\nok\n", 0},
                   run(["-t", tree(Dir, "empty"), "-p", Lines, "-v"])).

failure_cases(Dir) ->
    Lines = filename:join(Dir, "lines.txt"),
    Bad = write(Dir, "bad.tree", "not a tree file at all, really not"),
    Short = write(Dir, "short.tree", "abc"),
    {ok, Good} = file:read_file(tree(Dir, "aab")),
    Cut = write(Dir, "cut.tree", binary:part(Good, 0, 600)),
    %% aa (base 2) failing to itself: a failure link in a circle.
    <<Head:564/binary, _:32, Tail/binary>> = Good,
    Cyclic = write(Dir, "cyclic.tree", <<Head/binary, 2:32/little, Tail/binary>>),
    Fifo = filename:join(Dir, "fifo.tree"),
    "" = os:cmd("mkfifo " ++ Fifo),
    Cases = [{"missing list", ["-c", "-f", filename:join(Dir, "none"), "-o", tree(Dir, "x")]},
             {"unwritable tree", ["-c", "-f", Lines, "-o", "/nonexistent/dir/t"]},
             {"missing tree", ["-t", filename:join(Dir, "none"), "-p", Lines]},
             {"missing test file", ["-t", tree(Dir, "aab"), "-p", filename:join(Dir, "none")]},
             {"bad magic", ["-t", Bad, "-p", Lines]},
             {"short tree", ["-t", Short, "-p", Lines]},
             {"cut tree", ["-t", Cut, "-p", Lines, "-v"]},
             {"cyclic failure links", ["-t", Cyclic, "-p", Lines]},
             {"tree is a FIFO without a writer", ["-t", Fifo, "-p", Lines]},
             {"tree is a directory", ["-t", Dir, "-p", Lines]}],
    [e2e_util:check("error: " ++ L, {"error\n", 1}, run(Args)) || {L, Args} <- Cases].

%% --- helpers ---

tool() -> e2e_util:build_path("pattern/pattern_trie").

tree(Dir, Name) -> filename:join(Dir, Name ++ ".tree").

tmp_dir() ->
    Dir = "/tmp/pattern_trie_e2e_" ++ os:getpid(),
    ok = filelib:ensure_dir(Dir ++ "/"),
    Dir.

write(Dir, Name, Bytes) ->
    Path = filename:join(Dir, Name),
    ok = file:write_file(Path, Bytes),
    Path.

%% Standard output and exit status; standard error (the option parser's complaints) is left out.
run(Args) ->
    Port = open_port({spawn_executable, tool()}, [{args, Args}, exit_status, binary, use_stdio]),
    collect(Port, <<>>).

collect(Port, Acc) ->
    receive
        {Port, {data, D}} -> collect(Port, <<Acc/binary, D/binary>>);
        {Port, {exit_status, S}} -> {binary_to_list(Acc), S}
    after 20000 -> {timeout, binary_to_list(Acc)}
    end.
