#!/usr/bin/env escript
%%! +A 1
%% Deep failure chains in a real node: with q*a beside a run of 100,000 a, every state of the
%% run fails to the one a byte shorter, and a check of 1 MB of a meets chains 100,000 states
%% deep. pattern_drv answers from a compiled and from a loaded matcher, and the pattern_trie
%% tool counts the line; the unit tests bound the work of such a check.
-mode(compile).

-define(MB, 1048576).
%% A check that walked every chain took 10 s and more; this only keeps a fault from hanging.
-define(GUARD_MS, 60000).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("pattern_chains"),
    e2e_util:load_driver(e2e_util:build_path("pattern/pattern_drv.so")),
    Dir = tmp_dir(),
    Run = binary:copy(<<"a">>, 100000),
    Text = binary:copy(<<"a">>, ?MB),
    Cases = [{"run found", [<<"q*a">>, Run], Text, 1},
             {"run missed", [<<"q*a">>, <<Run/binary, "b">>], Text, 0},
             {"anchor at the last byte", [<<"a$">>, <<Run/binary, "b">>], Text, 1},
             {"anchor before a cut", [<<"a$">>, <<Run/binary, "b">>], <<Text/binary, "c">>, 0},
             {"fragment seen first", [<<"q*a">>, <<Run/binary, "b">>], <<"q", Text/binary>>, 1}],
    [chain_case(Dir, C) || C <- Cases],
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:finish().

chain_case(Dir, {Name, Patterns, Text, Answer}) ->
    P = open(),
    [0 = ctl(P, 0, Pattern) || Pattern <- Patterns],
    0 = ctl(P, 1, ""),
    e2e_util:check("compiled: " ++ Name, {complete}, await()),
    e2e_util:check("compiled answers: " ++ Name, Answer, guarded_check(P, Text)),
    Tree = compile_tree(Dir, Patterns),
    0 = ctl(P, 3, Tree),
    e2e_util:check("loaded: " ++ Name, {complete}, await()),
    e2e_util:check("loaded answers: " ++ Name, Answer, guarded_check(P, Text)),
    port_close(P),
    e2e_util:check("tool counts: " ++ Name,
                   "Paterns read: 1\nMatched: " ++ integer_to_list(Answer) ++ "\nok\n",
                   tool_test(Dir, Tree, Text)).

%% The check runs in a process of its own, so that a check that never ends fails the case
%% instead of the whole script.
guarded_check(Port, Text) ->
    Self = self(),
    Pid = spawn(fun() -> Self ! {checked, self(), ctl(Port, 2, Text)} end),
    receive
        {checked, Pid, Answer} -> Answer
    after ?GUARD_MS -> no_answer_within_guard
    end.

%% --- helpers ---

open() -> open_port({spawn_driver, "pattern_drv"}, [binary]).

ctl(Port, Cmd, Data) ->
    <<N:32/signed-native>> = port_control(Port, Cmd, Data),
    N.

await() ->
    receive
        Msg -> Msg
    after ?GUARD_MS -> none
    end.

tool() -> e2e_util:build_path("pattern/pattern_trie").

compile_tree(Dir, Patterns) ->
    List = filename:join(Dir, "chains.list"),
    Tree = filename:join(Dir, "chains.tree"),
    ok = file:write_file(List, [[Pattern, "\n"] || Pattern <- Patterns]),
    "ok\n" = os:cmd(tool() ++ " -c -f " ++ List ++ " -o " ++ Tree),
    Tree.

%% The text as the one line of a test file, counted by the tool in test mode.
tool_test(Dir, Tree, Text) ->
    Lines = filename:join(Dir, "chains.txt"),
    ok = file:write_file(Lines, Text),
    os:cmd(tool() ++ " -v -t " ++ Tree ++ " -p " ++ Lines).

tmp_dir() ->
    Dir = "/tmp/pattern_chains_e2e_" ++ os:getpid(),
    ok = filelib:ensure_dir(Dir ++ "/"),
    Dir.
