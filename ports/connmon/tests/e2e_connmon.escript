#!/usr/bin/env escript
%% connmon_port in a real node against the stand-in filter driver: every command and its
%% badarg text, connect records in batches, ports that do not fit 16 bits, the table kept over
%% stop and start, a burst of lookups beyond the request queue, start failures, hostile drivers
%% that leave the port answering, wedged and silent drivers that neither hold "stop" nor keep
%% the program from ending with its port, the driver stopped when the port closes, the
%% boot-start value in the registry file and its writers' lock, and the exit codes of the
%% stop-password check and of memory that runs out.
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_connmon"),
    Dir = string:trim(os:cmd("mktemp -d")),
    Env = #{dir => Dir,
            port => e2e_util:build_path("ports/connmon/connmon_port"),
            standin => e2e_util:build_path("ports/connmon/connmon_standin"),
            device => filename:join(Dir, "device"),
            notify => filename:join(Dir, "notify"),
            registry => filename:join(Dir, "registry")},
    write_registry(Env),
    S = standin(Env),
    P = program(Env, []),
    commands(P, S, Env),
    record_batches(P, S),
    ports_outside_16_bits(P, S),
    table_over_stop_and_start(P, S),
    burst(P, S),
    start_failures(S, Env),
    hostile_drivers(P, S),
    port_close(P),
    stop_at_exit(S, Env),
    wedged_driver(S, Env),
    silent_driver(S, Env),
    registry_lock(Env),
    stop_password(Env),
    e2e_util:check("memory that runs out reading a request ends the program with 1", 1,
                   e2e_util:exit_status_out_of_memory(maps:get(port, Env), [], {allow_stop_driver})),
    stop_standin(S),
    os:cmd("rm -rf '" ++ Dir ++ "'"),
    e2e_util:finish().

%% --- set-up --------------------------------------------------------------------------------

-define(REGISTRY,
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvotec\\Brightwall3]\r\n"
        "InstallRoot=~s/root/\r\n"
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\qorvfd]\r\n"
        "Type=dword:00000001\r\n"
        "Start=dword:00000003\r\n").

write_registry(#{dir := Dir, registry := Reg}) ->
    ok = file:write_file(Reg, io_lib:format(?REGISTRY, [Dir])).

standin(#{standin := Path, device := Dev, notify := Ev}) ->
    S = open_port({spawn_executable, Path}, [{line, 4096}, {args, [Dev, Ev]}, exit_status]),
    "ready" = line(S),
    S.

stop_standin(S) ->
    port_command(S, "quit\n"),
    receive {S, {exit_status, _}} -> ok after 5000 -> ok end.

%% One line of the stand-in, however long (the port hands a long one over in pieces).
line(S) -> line(S, []).
line(S, Pieces) ->
    receive
        {S, {data, {noeol, Piece}}} -> line(S, [Piece | Pieces]);
        {S, {data, {eol, Piece}}} -> lists:append(lists:reverse([Piece | Pieces]))
    after 30000 -> timeout
    end.

tell(S, Line) ->
    port_command(S, Line ++ "\n"),
    line(S).

stat(S, Name) ->
    Fields = [string:split(F, "=") || F <- tl(string:lexemes(tell(S, "stats"), " "))],
    {_, Value} = lists:keyfind(Name, 1, [{K, V} || [K, V] <- Fields]),
    list_to_integer(Value).

%% One datagram to the notify socket. A socket whose queue is still full (after a flood, on a
%% loaded machine) turns it away: it is sent again until it goes.
signal(S) -> signal(S, 3000).
signal(_S, 0) -> unsent;
signal(S, Tries) ->
    case tell(S, "signal") of
        "ok 1" -> ok;
        _ -> timer:sleep(10), signal(S, Tries - 1)
    end.

%% Waits until the stand-in has answered `N` reads in all, then a little for the table.
await_reads(S, N) -> await_stat(S, "reads", N).

%% Waits until the stand-in's count `Name` has reached `N`, then a little more.
await_stat(S, Name, N) -> await_stat(S, Name, N, 3000).
await_stat(_S, _Name, _N, 0) -> timeout;
await_stat(S, Name, N, Tries) ->
    case stat(S, Name) >= N of
        true -> timer:sleep(30), ok;
        false -> timer:sleep(10), await_stat(S, Name, N, Tries - 1)
    end.

%% What the stand-in saw since it was last asked: calls by name, and "closed" for each
%% connection a program closed, each as {Connection, Event}.
history(S) ->
    ["history" | Events] = string:lexemes(tell(S, "history"), " "),
    [{list_to_integer(N), E} || [N, E] <- [string:split(Ev, ":") || Ev <- Events]].

%% The events of connection `C` that the stand-in sees up to its close, waited for up to a
%% minute.
history_to_close(S, C) -> history_to_close(S, C, [], erlang:monotonic_time(millisecond) + 60000).
history_to_close(S, C, Seen, Deadline) ->
    All = Seen ++ [E || {N, E} <- history(S), N =:= C],
    case lists:member("closed", All) orelse erlang:monotonic_time(millisecond) > Deadline of
        true -> All;
        false -> timer:sleep(20), history_to_close(S, C, All, Deadline)
    end.

%% Waits up to a minute until a thread of the program sits in connect(2) (system call 42 on
%% x86-64): `connecting`, or `timeout`.
await_connecting(P) ->
    {os_pid, Pid} = erlang:port_info(P, os_pid),
    Tasks = "/proc/" ++ integer_to_list(Pid) ++ "/task",
    Connecting = fun(Tid) ->
                     case file:read_file(filename:join([Tasks, Tid, "syscall"])) of
                         {ok, <<"42 ", _/binary>>} -> true;
                         _ -> false
                     end
                 end,
    e2e_util:await(fun() ->
                       {ok, Tids} = file:list_dir(Tasks),
                       lists:any(Connecting, Tids) andalso connecting
                   end, 60000).

%% The replies to the requests `Refs`, in their order, each waited for up to a minute.
replies(P, Refs) -> replies(P, Refs, #{}).
replies(_P, Refs, Got) when map_size(Got) =:= length(Refs) -> [maps:get(R, Got) || R <- Refs];
replies(P, Refs, Got) ->
    Self = self(),
    receive
        {P, {data, Data}} ->
            {{Self, Ref}, Body} = binary_to_term(Data),
            replies(P, Refs, Got#{Ref => Body})
    after 60000 -> [maps:get(R, Got, timeout) || R <- Refs]
    end.

%% Closes the port and waits up to a minute for the program to end: `ended`, or `running`.
close_and_await_end(P) ->
    {os_pid, Pid} = erlang:port_info(P, os_pid),
    port_close(P),
    await_end("/proc/" ++ integer_to_list(Pid) ++ "/stat", 1200).

await_end(_Stat, 0) -> running;
await_end(Stat, Tries) ->
    case file:read_file(Stat) of
        {ok, Text} ->
            case string:lexemes(lists:last(string:split(binary_to_list(Text), ")", trailing)), " ") of
                ["Z" | _] -> ended;
                _ -> timer:sleep(50), await_end(Stat, Tries - 1)
            end;
        {error, _} -> ended
    end.

program(#{port := Path, device := Dev, notify := Ev, registry := Reg}, Extra) ->
    e2e_util:open_program(Path, ["device=" ++ Dev, "notify_event=" ++ Ev, "registry=" ++ Reg,
                                 "device_timeout_ms=300"] ++ Extra).

call(P, Call) -> e2e_util:call(P, Call, 10000).

dst(P, Port) -> call(P, {get_original_dst, {{0,0,0,0}, Port}}).

record(Src, Dst, DstPort, Pid) ->
    io_lib:format("record 10.1.2.3 ~b ~s ~b ~b", [Src, Dst, DstPort, Pid]).

%% A connect record's 40 bytes as the driver writes them (little-endian), in hexadecimal.
record_hex(SrcPort, {A, B, C, D}, DstPort) ->
    DstIp = (A bsl 24) bor (B bsl 16) bor (C bsl 8) bor D,
    binary:encode_hex(<<16#0A010203:32/little, SrcPort:16/little, 0:16, DstIp:32/little, DstPort:16/little,
                        0:16, 7:32/little, 0:160>>).

%% --- commands ------------------------------------------------------------------------------

commands(P, S, #{dir := Dir, registry := Reg}) ->
    e2e_util:check("stop before any start", {ok}, call(P, {stop})),
    e2e_util:check("allow_stop_driver", {ok, "ok"}, call(P, {allow_stop_driver})),
    e2e_util:check("allow_stop_driver ignores its argument", {ok, "ok"}, call(P, {allow_stop_driver, 5})),
    e2e_util:check("set_exclusions with a binary", {error, badarg, "Bad arg(s) - Bad parameter: p1(Pi)"},
                   call(P, {set_exclusions, <<"x">>})),
    e2e_util:check("start with a number",
                   {error, badarg, "Bad arg(s) - Bad parameter: p1(PNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)"},
                   call(P, {start, 42})),
    e2e_util:check("get_original_dst with a bad address", {error, badarg, "Bad arg(s) - Bad parameter: p1(P8CAddress)"},
                   call(P, {get_original_dst, {1, 2}})),
    e2e_util:check("unknown command", {error, notfound, "cmd: nosuch - Unregistered function"}, call(P, {nosuch})),
    e2e_util:check("nothing recorded before start", {ok, {{0,0,0,0},0}}, dst(P, 5555)),
    e2e_util:check("start", {ok}, call(P, {start, "1"})),
    e2e_util:check("start again", {ok}, call(P, {start, "1"})),
    e2e_util:check("the driver started once", 1, stat(S, "starts")),
    e2e_util:check("set_exclusions", {ok}, call(P, {set_exclusions, 4242})),
    e2e_util:check("the driver leaves the process alone", 4242, stat(S, "exclude")),
    e2e_util:check("set_exclusions with a negative pid", {ok}, call(P, {set_exclusions, -5})),
    e2e_util:check("a negative pid is not sent to the driver", {1, 4242},
                   {stat(S, "excludes"), stat(S, "exclude")}),
    e2e_util:check("start_defence_driver", {ok}, call(P, {start_defence_driver})),
    {ok, Written} = file:read_file(Reg),
    Expected = iolist_to_binary(string:replace(io_lib:format(?REGISTRY, [Dir]), "Start=dword:00000003",
                                               "Start=dword:00000000")),
    e2e_util:check("the boot-start value, every other byte kept", Expected, Written).

%% --- connect records -----------------------------------------------------------------------

record_batches(P, S) ->
    Reads = stat(S, "reads"),
    "ok" = tell(S, record(5001, "192.168.0.1", 443, 11)),
    "ok" = tell(S, record(0, "1.1.1.1", 1, 11)),
    "ok" = tell(S, record(5002, "8.8.8.8", 53, 11)),
    "ok" = tell(S, record(5003, "1.2.3.4", 1, 11)),
    "ok" = tell(S, record(5003, "5.6.7.8", 2, 11)),
    ok = signal(S),
    ok = await_reads(S, Reads + 1),
    e2e_util:check("first record", {ok, {{192,168,0,1},443}}, found(P, 5001)),
    e2e_util:check("answered once", {ok, {{0,0,0,0},0}}, dst(P, 5001)),
    e2e_util:check("only the port is looked up", {ok, {{8,8,8,8},53}},
                   call(P, {get_original_dst, {{10,0,0,1}, 5002}})),
    e2e_util:check("the later record of a port wins", {ok, {{5,6,7,8},2}}, dst(P, 5003)),
    e2e_util:check("port 0 is no record", {ok, {{0,0,0,0},0}}, dst(P, 0)),

    %% Two records and half of a third: only whole records count.
    Half = binary:part(record_hex(5012, {9,9,9,9}, 3), 0, 40),
    "ok" = tell(S, "raw " ++ binary_to_list(<<(record_hex(5010, {9,9,9,9}, 1))/binary,
                                              (record_hex(5011, {9,9,9,9}, 2))/binary, Half/binary>>)),
    ok = signal(S),
    ok = await_reads(S, Reads + 2),
    e2e_util:check("whole record before a partial one", {ok, {{9,9,9,9},2}}, found(P, 5011)),
    e2e_util:check("partial record", {ok, {{0,0,0,0},0}}, dst(P, 5012)),

    %% More than one read's worth waits behind one signal.
    "ok" = tell(S, "series 600 30000 10.9.9.9 1000"),
    ok = signal(S),
    ok = await_reads(S, Reads + 4),
    e2e_util:check("records beyond the first 500",
                   [{ok, {{10,9,9,9}, 1000 + I}} || I <- [0, 499, 500, 599]],
                   [found(P, 30000 + I) || I <- [0, 499, 500, 599]]),
    e2e_util:check("nothing left in the driver", 0, stat(S, "pending")).

%% A port that does not fit 16 bits names no connection: it answers not-found and leaves the
%% record of its low 16 bits to its own connection.
ports_outside_16_bits(P, S) ->
    "ok" = tell(S, record(4464, "7.7.7.7", 7, 11)),
    "ok" = tell(S, record(65535, "6.6.6.6", 6, 11)),
    "ok" = tell(S, record(4465, "5.5.5.5", 5, 11)),
    ok = signal(S),
    {ok, {{5,5,5,5},5}} = found(P, 4465),  % the batch is in the table
    e2e_util:check("port 70000 is no connection", {ok, {{0,0,0,0},0}}, dst(P, 70000)),
    e2e_util:check("port -1 is no connection", {ok, {{0,0,0,0},0}}, dst(P, -1)),
    Wide = [(1 bsl 31) - 1, 1 bsl 31, (1 bsl 32) + 4464, 1 bsl 64, (1 bsl 64) + 65535,
            -(1 bsl 31) - 1, -(1 bsl 64), 1 bsl 1000],
    e2e_util:check("ports of any size outside 0..65535 are no connection",
                   [{Port, {ok, {{0,0,0,0},0}}} || Port <- Wide], [{Port, dst(P, Port)} || Port <- Wide]),
    e2e_util:check("the records of the low 16 bits stay", [{ok, {{7,7,7,7},7}}, {ok, {{6,6,6,6},6}}],
                   [dst(P, 4464), dst(P, 65535)]).

table_over_stop_and_start(P, S) ->
    Reads = stat(S, "reads"),
    "ok" = tell(S, record(40000, "172.16.0.9", 8080, 12)),
    ok = signal(S),
    ok = await_reads(S, Reads + 1),
    e2e_util:check("stop", {ok}, call(P, {stop})),
    e2e_util:check("start after stop", {ok}, call(P, {start, "0"})),
    e2e_util:check("a record kept over stop and start", {ok, {{172,16,0,9},8080}}, dst(P, 40000)).

%% 3000 lookups sent at once, 2000 of ports without a record (each holds a worker for its 11
%% lookups) before 1000 of ports with one: more than the 1000 that may wait, and every one is
%% answered, each with its own destination.
burst(P, S) ->
    Reads = stat(S, "reads"),
    "ok" = tell(S, "series 1000 20000 10.8.8.8 2000"),
    "ok" = tell(S, record(23000, "5.5.5.5", 5, 11)),
    ok = signal(S),
    ok = await_reads(S, Reads + 3),
    {ok, {{5,5,5,5},5}} = found(P, 23000),  % read after the burst's records: they are in the table
    e2e_util:check("the records of the burst are read", 0, stat(S, "pending")),
    Ports = lists:seq(21000, 22999) ++ lists:seq(20000, 20999),
    Expected = [case Port < 21000 of
                    true -> {ok, {{10,8,8,8}, 2000 + Port - 20000}};
                    false -> {ok, {{0,0,0,0},0}}
                end || Port <- Ports],
    Got = e2e_util:burst(P, [{get_original_dst, {{0,0,0,0}, Port}} || Port <- Ports], 20000),
    e2e_util:check("3000 lookups at once, every one answered with its own destination", [],
                   [{Port, Want, Reply} || {Port, Want, Reply} <- lists:zip3(Ports, Expected, Got),
                                           Want =/= Reply]).

start_failures(S, Env = #{dir := Dir}) ->
    Missing = program(Env#{device := filename:join(Dir, "no-device")}, []),
    e2e_util:check("no driver", {error, 'Proxy server failed to start', ""}, call(Missing, {start, "1"})),
    e2e_util:check("no driver: the port answers on", {ok, "ok"}, call(Missing, {allow_stop_driver})),
    port_close(Missing),

    Plain = filename:join(Dir, "plain"),
    ok = file:write_file(Plain, <<"keep">>),
    Blocked = program(Env#{notify := Plain}, []),
    e2e_util:check("a file where the event goes", {error, 'Proxy server failed to start', ""},
                   call(Blocked, {start, "1"})),
    e2e_util:check("the file stays", {ok, <<"keep">>}, file:read_file(Plain)),
    port_close(Blocked),

    "ok" = tell(S, "mode refuse_start"),
    Refused = program(Env#{notify := filename:join(Dir, "notify2")}, []),
    e2e_util:check("the driver refuses to start", {error, 'Proxy server failed to start', ""},
                   call(Refused, {start, "1"})),
    "ok" = tell(S, "mode normal"),
    e2e_util:check("start once the driver agrees", {ok}, call(Refused, {start, "1"})),
    port_close(Refused).

%% --- hostile drivers -----------------------------------------------------------------------

%% The driver misbehaves on the read that a signal starts; the port keeps answering, and a stop
%% and start with a well-behaved driver brings records back.
hostile_drivers(P, S) ->
    [hostile(P, S, Mode) || Mode <- ["oversized", "silent", "drop"]],
    flood(P, S).

hostile(P, S, Mode) ->
    "ok" = tell(S, "mode " ++ Mode),
    "ok" = tell(S, record(41000, "3.3.3.3", 33, 1)),
    ok = signal(S),
    timer:sleep(50),
    %% How soon it answers beside a misbehaving driver: bench_connmon, BM_LookupBesideHostileDriver.
    e2e_util:check(Mode ++ ": the port answers", {ok, {{0,0,0,0},0}}, dst(P, 41000)),
    e2e_util:check(Mode ++ ": set_exclusions still answers", {ok}, call(P, {set_exclusions, 1})),
    "ok" = tell(S, "mode normal"),
    e2e_util:check(Mode ++ ": stop", {ok}, call(P, {stop})),
    e2e_util:check(Mode ++ ": start", {ok}, call(P, {start, "1"})),
    ok = signal(S),
    e2e_util:check(Mode ++ ": records again", {ok, {{3,3,3,3},33}}, found(P, 41000)).

%% A record that the driver has handed over: looked up until the NAT thread has stored it. The
%% check is about the answer, not how soon: only a fault reaches the guard of a minute.
found(P, Port) ->
    e2e_util:await(fun() ->
                       case dst(P, Port) of
                           {ok, {{0,0,0,0},0}} -> false;
                           Found -> Found
                       end
                   end, 60000).

flood(P, S) ->
    port_command(S, "signal 100000\n"),
    timer:sleep(20),
    %% How soon it answers during a flood: bench_connmon, BM_LookupsDuringSignalFlood.
    e2e_util:check("signal flood: the port answers", {ok, "ok"}, call(P, {allow_stop_driver})),
    "ok " ++ _ = line(S),
    "ok" = tell(S, record(42000, "4.4.4.4", 44, 1)),
    ok = signal(S),
    e2e_util:check("signal flood: records after it", {ok, {{4,4,4,4},44}}, found(P, 42000)).

%% A program whose input ends stops a healthy driver as "stop" does: the stop call, then the
%% close, which sends it again, then the connection closes.
stop_at_exit(S, Env) ->
    _ = history(S),
    P = program(Env, ["device_timeout_ms=600000"]),
    e2e_util:check("stop at exit: start", {ok}, call(P, {start, "1"})),
    e2e_util:check("stop at exit: set_exclusions", {ok}, call(P, {set_exclusions, 77})),
    C = stat(S, "connections"),  % this program's connection is the latest
    e2e_util:check("stop at exit: the driver started", ["start", "exclude"],
                   [E || {N, E} <- history(S), N =:= C]),
    e2e_util:check("stop at exit: the program ends with its port", ended, close_and_await_end(P)),
    e2e_util:check("stop at exit: the driver is told to stop", ["stop", "stop", "closed"],
                   history_to_close(S, C)).

%% A driver whose listener never accepts (its backlog full): the connect is bounded like every
%% device call, so "start" answers its failure; and with a time-out of 600 s, a program whose
%% "start" waits on it still ends with its port, long before the guard of a minute.
wedged_driver(S, Env = #{dir := Dir}) ->
    Wedged = filename:join(Dir, "wedged"),
    "ok" = tell(S, "wedge " ++ Wedged),
    Bounded = program(Env#{device := Wedged}, ["device_timeout_ms=1000"]),
    e2e_util:check("a wedged driver: start answers its failure", {error, 'Proxy server failed to start', ""},
                   e2e_util:call(Bounded, {start, "1"}, 60000)),
    e2e_util:check("a wedged driver: the port answers on", {ok, "ok"}, call(Bounded, {allow_stop_driver})),
    port_close(Bounded),
    %% "stop" while "start" waits on the listener: the start gives way and both answer long
    %% before the time-out of 600 s (the guard is a minute).
    Behind = program(Env#{device := Wedged}, ["device_timeout_ms=600000"]),
    StartRef = e2e_util:send_request(Behind, {start, "1"}),
    e2e_util:check("a wedged driver: start waits in its connect", connecting, await_connecting(Behind)),
    StopRef = e2e_util:send_request(Behind, {stop}),
    e2e_util:check("a wedged driver: stop lets the waiting start go",
                   [{error, 'Proxy server failed to start', ""}, {ok}], replies(Behind, [StartRef, StopRef])),
    e2e_util:check("a wedged driver: the port answers after the stop", {ok, "ok"},
                   call(Behind, {allow_stop_driver})),
    port_close(Behind),
    Long = program(Env#{device := Wedged}, ["device_timeout_ms=600000"]),
    _ = e2e_util:send_request(Long, {start, "1"}),
    timer:sleep(200),
    e2e_util:check("a wedged driver: a waiting start ends with the port", ended, close_and_await_end(Long)).

%% A driver that goes silent during a record read, with a time-out of 600 s: "stop" answers
%% within its own 2 s wait, and so does the end of the program once its port closes.
silent_driver(S, Env) ->
    P = program(Env, ["device_timeout_ms=600000"]),
    e2e_util:check("silent driver: start", {ok}, call(P, {start, "1"})),
    silent_read(S),
    e2e_util:check("silent driver: stop answers", {ok}, e2e_util:call(P, {stop}, 60000)),
    "ok" = tell(S, "mode normal"),
    e2e_util:check("silent driver: start again", {ok}, call(P, {start, "1"})),
    silent_read(S),
    e2e_util:check("silent driver: the program ends with its port", ended, close_and_await_end(P)),
    "ok" = tell(S, "mode normal").

%% The next record read is never answered; returns once the stand-in has it.
silent_read(S) ->
    Unanswered = stat(S, "unanswered"),
    "ok" = tell(S, "mode silent"),
    ok = signal(S),
    ok = await_stat(S, "unanswered", Unanswered + 1).

%% --- registry lock -------------------------------------------------------------------------

%% Another writer that holds the registry's writers' lock (an flock, by util-linux's flock) until
%% its port closes; returns once it holds it.
hold_lock(Path) ->
    H = open_port({spawn_executable, os:find_executable("flock")},
                  [{line, 256}, {args, ["-x", Path, "-c", "echo held; exec cat"]}]),
    receive {H, {data, {eol, "held"}}} -> H after 60000 -> timeout end.

%% start_defence_driver beside a writers' lock that it cannot take answers {ok} as every failure
%% of the command does, leaves the registry as it was and logs one line naming the lock file;
%% a wait for the lock ends when the port closes.
registry_lock(Env = #{dir := Dir}) ->
    LockDir = filename:join(Dir, "lock"),
    ok = file:make_dir(LockDir),
    Logs = filename:join(LockDir, "logs"),
    ok = file:make_dir(Logs),
    Reg = filename:join(LockDir, "registry"),
    Real = filename:join(LockDir, "real"),
    Link = filename:join(LockDir, "link"),
    ok = file:make_symlink("real", Link),
    Before = iolist_to_binary(io_lib:format(?REGISTRY, [Dir])),
    Held = fun(Path) -> {hold_lock(Path), fun(H) -> port_close(H) end} end,
    MadeFifo = fun(Path) ->
                   _ = file:delete(Path),
                   "" = os:cmd("mkfifo '" ++ Path ++ "'"),
                   {none, fun(_) -> file:delete(Path) end}
               end,
    Cases = [{"held by another writer", Reg, Reg ++ ".lock", Held, "its lock is held by another writer"},
             {"beside the file a link names", Link, Real ++ ".lock", Held, "its lock is held by another writer"},
             {"a FIFO", Reg, Reg ++ ".lock", MadeFifo, "its lock cannot be opened as a regular file"}],
    [begin
         ok = file:write_file(Real, Before),
         ok = file:write_file(Reg, Before),
         {Holder, Release} = Make(LockPath),
         P = program(Env#{registry := Registry},
                     ["registry_lock_ms=200", "log=on", "path=" ++ Logs ++ "/"]),
         e2e_util:check("registry lock " ++ Label ++ ": answered", {ok},
                        e2e_util:call(P, {start_defence_driver}, 60000)),
         port_close(P),
         Release(Holder),
         e2e_util:check("registry lock " ++ Label ++ ": not written", {ok, Before}, file:read_file(Registry)),
         Line = "not written: " ++ Text ++ " (" ++ LockPath ++ ")",
         e2e_util:check("registry lock " ++ Label ++ ": logged with the lock file", true,
                        binary:match(log_text(Logs), list_to_binary(Line)) =/= nomatch)
     end || {Label, Registry, LockPath, Make, Text} <- Cases],

    H = hold_lock(Reg ++ ".lock"),
    Waiting = program(Env#{registry := Reg}, ["registry_lock_ms=600000"]),
    _ = e2e_util:send_request(Waiting, {start_defence_driver}),
    timer:sleep(200),
    e2e_util:check("registry lock: a wait for it ends with the port", ended, close_and_await_end(Waiting)),
    port_close(H),
    Free = program(Env#{registry := Reg}, []),
    e2e_util:check("registry lock: free again", {ok}, call(Free, {start_defence_driver})),
    port_close(Free),
    {ok, Written} = file:read_file(Reg),
    e2e_util:check("registry lock: written once free", true,
                   binary:match(Written, <<"Start=dword:00000000">>) =/= nomatch).

log_text(Logs) ->
    {ok, Names} = file:list_dir(Logs),
    iolist_to_binary([element(2, file:read_file(filename:join(Logs, F))) || F <- Names]).

%% --- stop password -------------------------------------------------------------------------

exit_code(#{port := Path, registry := Reg}, Args) ->
    %% No request is ever sent: a check that read its input would never end.
    Port = open_port({spawn_executable, Path}, [{packet, 4}, binary, exit_status, {args, ["registry=" ++ Reg | Args]}]),
    receive {Port, {exit_status, Status}} -> Status
    after 10000 -> port_close(Port), timeout
    end.

md5_hex(Text) -> string:lowercase(binary_to_list(binary:encode_hex(erlang:md5(Text)))).
key_text(Password, Salt) -> md5_hex(Salt ++ md5_hex(Password)).

stop_password(Env = #{dir := Dir}) ->
    KeyDir = filename:join(Dir, "root/brightwall/etc"),
    Key = filename:join(KeyDir, "fkey"),
    ok = filelib:ensure_dir(Key),
    e2e_util:check("no key file: stopping allowed", 0, exit_code(Env, ["stop_password=anything"])),
    ok = file:write_file(Key, key_text("secret", "Vesko") ++ "\n"),
    Logs = filename:join(Dir, "logs"),
    ok = file:make_dir(Logs),
    e2e_util:check("the password", 0, exit_code(Env, ["log=on", "path=" ++ Logs ++ "/", "stop_password=secret"])),
    e2e_util:check("another password", 1,
                   exit_code(Env, ["log=on", "path=" ++ Logs ++ "/", "stop_password=secreT", "level=all"])),
    e2e_util:check("the text after the found word", 0, exit_code(Env, ["xstop_password=secret"])),
    LogText = log_text(Logs),
    e2e_util:check_true("a log was written", byte_size(LogText) > 0),
    e2e_util:check("the password is never logged", nomatch, binary:match(LogText, [<<"secret">>, <<"secreT">>])),
    e2e_util:check("the refusal is logged", true, binary:match(LogText, <<"invalid password">>) =/= nomatch),
    ok = file:write_file(Key, key_text("", "pepper")),
    e2e_util:check("an empty password with the salt setting", 0, exit_code(Env, ["stop_salt=pepper", "stop_password="])),
    e2e_util:check("an empty password with the default salt", 1, exit_code(Env, ["stop_password="])),
    e2e_util:check("no registry file", 2,
                   exit_code(Env#{registry := filename:join(Dir, "none")}, ["stop_password=secret"])),
    ok = file:delete(Key),
    ok = file:make_dir(Key),
    e2e_util:check("a key file that cannot be opened", 2, exit_code(Env, ["stop_password=secret"])).
