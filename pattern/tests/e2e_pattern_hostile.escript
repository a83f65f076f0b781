#!/usr/bin/env escript
%%! +A 1
%% pattern_drv against hostile input, in a node with one asynchronous thread (a job that
%% blocked it would stop every driver of the node): tree files that are no regular files, tree
%% files whose failure links run in a circle, and pattern sets whose compiled output lists
%% would take gigabytes.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("pattern_hostile"),
    e2e_util:load_driver(e2e_util:build_path("pattern/pattern_drv.so")),
    Dir = tmp_dir(),
    not_regular_files(Dir),
    cyclic_failure_links(Dir),
    compile_memory(),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:finish().

%% A FIFO without a writer, a directory and a device answer the open error at once, and the
%% one asynchronous thread is free for the next job.
not_regular_files(Dir) ->
    Fifo = filename:join(Dir, "fifo.tree"),
    "" = os:cmd("mkfifo " ++ Fifo),
    P = open("pattern_drv"),
    [begin
         e2e_util:check("load queued: " ++ Path, 0, ctl(P, 3, Path)),
         e2e_util:check("refused at once: " ++ Path, {error, "Error open file " ++ Path},
                        await(5000))
     end || Path <- [Fifo, Dir, "/dev/zero"]],
    e2e_util:check("no matcher after the refusals", -22, ctl(P, 2, "abc")),
    Q = open("pattern_drv"),
    ctl(Q, 0, "after"),
    ctl(Q, 1, ""),
    e2e_util:check("the async thread runs the next job", {complete}, await(5000)),
    e2e_util:check("and its matcher answers", 1, ctl(Q, 2, "and after")),
    port_close(P),
    port_close(Q).

%% The tree of "aab" has the states a, aa and aab at the bases 1, 2 and 7; cell 2 holds aa's
%% failure link to a. Links in a circle, or to a state no nearer the root, are refused.
cyclic_failure_links(Dir) ->
    Good = compile_tree(Dir, "aab"),
    Cases = [{"aa fails to itself", [{2, 2}]},
             {"a and aa fail to each other", [{1, 2}]},
             {"aa fails to the deeper aab", [{2, 7}]}],
    P = open("pattern_drv"),
    [begin
         Path = filename:join(Dir, "cyclic.tree"),
         ok = file:write_file(Path, relink(Good, Links)),
         0 = ctl(P, 3, Path),
         e2e_util:check("refused: " ++ Name, {error, "Invalid AC tree file format"}, await(5000)),
         e2e_util:check("no matcher: " ++ Name, -22, ctl(P, 2, "aab"))
     end || {Name, Links} <- Cases],
    Shallower = filename:join(Dir, "shallower.tree"),
    ok = file:write_file(Shallower, relink(Good, [{7, 1}])),
    0 = ctl(P, 3, Shallower),
    e2e_util:check("a link nearer the root loads", {complete}, await(5000)),
    Text = binary:copy(<<"a">>, 1000000),
    {Micros, Answer} = e2e_util:scheduler_cpu(fun() -> ctl(P, 2, <<Text/binary, "aab">>) end),
    e2e_util:check("a check of 1 MB answers", 1, Answer),
    e2e_util:check_true("in well under a second of CPU (" ++ integer_to_list(Micros) ++ " us)",
                        Micros < 1000000),
    port_close(P).

%% a*z, aa*z, ..., a^1250*z (780 KB) beside a^100000*y: each state a^j past a^1250 lists 1250
%% fragments, 500 MB of output words. With max_compile_bytes=4000000 the compile answers its
%% error without building them, and the node's peak memory stays where it was.
compile_memory() ->
    Before = vm_hwm_kb(),
    P = open("pattern_drv max_compile_bytes=4000000"),
    [0 = ctl(P, 0, [binary:copy(<<"a">>, K), "*z"]) || K <- lists:seq(1, 1250)],
    0 = ctl(P, 0, [binary:copy(<<"a">>, 100000), "*y"]),
    0 = ctl(P, 1, ""),
    e2e_util:check("compile over max_compile_bytes",
                   {error, "Compiled tree needs more than 4000000 bytes (max_compile_bytes)"},
                   await(30000)),
    e2e_util:check("no matcher after the refused compile", -22, ctl(P, 2, "az")),
    Grown = vm_hwm_kb() - Before,
    e2e_util:check_true("peak memory grew " ++ integer_to_list(Grown) ++ " kB, under 64 MB",
                        Grown < 65536),
    %% The same shape, smaller, within the limit: compiled and matched.
    [0 = ctl(P, 0, [binary:copy(<<"a">>, K), "*z"]) || K <- lists:seq(1, 50)],
    0 = ctl(P, 0, [binary:copy(<<"a">>, 2000), "*y"]),
    0 = ctl(P, 1, ""),
    e2e_util:check("smaller set compiles", {complete}, await(30000)),
    e2e_util:check("a^60 z", 1, ctl(P, 2, [binary:copy(<<"a">>, 60), "z"])),
    e2e_util:check("a^1999 y", 0, ctl(P, 2, [binary:copy(<<"a">>, 1999), "y"])),
    e2e_util:check("a^2000 y", 1, ctl(P, 2, [binary:copy(<<"a">>, 2000), "y"])),
    port_close(P).

%% --- helpers ---

open(Command) -> open_port({spawn_driver, Command}, [binary]).

ctl(Port, Cmd, Data) ->
    <<N:32/signed-native>> = port_control(Port, Cmd, Data),
    N.

await(Timeout) ->
    receive
        Msg -> Msg
    after Timeout -> none
    end.

compile_tree(Dir, Pattern) ->
    List = filename:join(Dir, "one.list"),
    Tree = filename:join(Dir, "one.tree"),
    ok = file:write_file(List, [Pattern, "\n"]),
    "ok\n" = os:cmd(e2e_util:build_path("pattern/pattern_trie") ++ " -c -f " ++ List ++
                    " -o " ++ Tree),
    {ok, Bytes} = file:read_file(Tree),
    Bytes.

%% Sets the value of base cells: a cell is 8 bytes from offset 540, its value the last 4.
relink(Tree, Links) ->
    lists:foldl(fun({Cell, Value}, Acc) ->
                        At = 540 + 8 * Cell + 4,
                        <<Head:At/binary, _:32, Tail/binary>> = Acc,
                        <<Head/binary, Value:32/little, Tail/binary>>
                end, Tree, Links).

vm_hwm_kb() ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, "VmHWM:\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb).

tmp_dir() ->
    Dir = "/tmp/pattern_hostile_e2e_" ++ os:getpid(),
    ok = filelib:ensure_dir(Dir ++ "/"),
    Dir.
