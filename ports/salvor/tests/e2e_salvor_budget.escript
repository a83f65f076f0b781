#!/usr/bin/env escript
%% salvor_port's memory under gzip bombs: all requests together hold at most max_total_output
%% bytes of results; a request that does not fit beside the others waits for room, and one
%% that could never fit answers {error, toolarge, Text}.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_salvor_budget"),
    Path = e2e_util:build_path("ports/salvor/salvor_port"),
    bombs_at_once(Path),
    waits_for_room(Path),
    alone_larger_than_the_budget(Path),
    e2e_util:finish().

%% 40 requests at once, the pool's every worker: 32 bombs of 20 KB that inflate to 20 MiB each
%% (past max_output) and 8 bodies of 2 MiB of zeros. Every one is answered, and the program's
%% peak memory stays under 1.5 x max_total_output (before, each request held its result, its
%% byte-list reply and copies of both: about 700 MB here).
bombs_at_once(Path) ->
    Budget = 64 bsl 20,
    Port = open(Path, ["max_total_output=" ++ integer_to_list(Budget), "max_output=16777216"]),
    Bomb = zlib:gzip(binary:copy(<<0>>, 20 bsl 20)),
    Two = zlib:gzip(binary:copy(<<0>>, 2 bsl 20)),
    Replies = inflate_all(Port, lists:duplicate(32, Bomb) ++ lists:duplicate(8, Two), 120000),
    TooLarge = {error, toolarge, "inflated data exceeds 16777216 bytes"},
    TwoMiB = {ok, lists:duplicate(2 bsl 20, 0)},
    e2e_util:check("32 bombs answered toolarge", lists:duplicate(32, TooLarge),
                   lists:sublist(Replies, 32)),
    e2e_util:check_true("8 results of 2 MiB answered whole",
                        lists:all(fun(R) -> R =:= TwoMiB end, lists:nthtail(32, Replies))),
    Peak = peak_kb(Port),
    e2e_util:check_true("peak memory " ++ integer_to_list(Peak) ++ " kB under 1.5 x the budget",
                        Peak * 1024 < Budget * 3 div 2),
    port_close(Port).

%% Three results of 3 MiB under a budget of 5 MiB: they cannot be held together, so they
%% take their turns, and each is answered whole.
waits_for_room(Path) ->
    Port = open(Path, ["max_total_output=" ++ integer_to_list(5 bsl 20)]),
    Bodies = [zlib:gzip(binary:copy(<<N>>, 3 bsl 20)) || N <- [1, 2, 3]],
    Replies = inflate_all(Port, Bodies, 60000),
    e2e_util:check_true("three results of 3 MiB in turn",
                        Replies =:= [{ok, lists:duplicate(3 bsl 20, N)} || N <- [1, 2, 3]]),
    e2e_util:check("serving after them", {ok, "x"},
                   e2e_util:call(Port, {inflate, zlib:gzip(<<"x">>)})),
    port_close(Port).

alone_larger_than_the_budget(Path) ->
    Port = open(Path, ["max_total_output=1000"]),
    e2e_util:check("result larger than max_total_output",
                   {error, toolarge, "inflated data exceeds 1000 bytes (max_total_output)"},
                   e2e_util:call(Port, {inflate, zlib:gzip(binary:copy(<<"z">>, 1001))})),
    e2e_util:check("result of exactly max_total_output", {ok, lists:duplicate(1000, $z)},
                   e2e_util:call(Port, {inflate, zlib:gzip(binary:copy(<<"z">>, 1000))})),
    e2e_util:check("empty result", {ok, [[]]}, e2e_util:call(Port, {inflate, <<>>})),
    port_close(Port).

%% --- helpers ---

%% Sends every body at once and answers the reply bodies in the order of the requests (the
%% replies come back in any order).
inflate_all(Port, Bodies, Timeout) ->
    Self = self(),
    Refs = [e2e_util:send_request(Port, {inflate, B}) || B <- Bodies],
    Got = lists:foldl(fun(_, Acc) ->
                              receive
                                  {Port, {data, D}} ->
                                      {{Self, Ref}, Body} = binary_to_term(D),
                                      Acc#{Ref => Body}
                              after Timeout -> Acc
                              end
                      end, #{}, Refs),
    [maps:get(Ref, Got, timeout) || Ref <- Refs].

open(Path, Args) -> e2e_util:open_program(Path, Args).

%% The program's peak resident memory (VmHWM), in kB.
peak_kb(Port) ->
    {os_pid, Pid} = erlang:port_info(Port, os_pid),
    {ok, Status} = file:read_file("/proc/" ++ integer_to_list(Pid) ++ "/status"),
    {match, [Kb]} = re:run(Status, "VmHWM:\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb).
