%% Shared helpers of the end-to-end escripts: a named node (so pids and references
%% carry a real creation), request/reply round trips through drivers and port
%% programs, and a tally that ends in the "N passed, N failed" line CTest shows.
-module(e2e_util).
-export([start/1, build_path/1, source_path/1,
         check/3, check_true/2, finish/0,
         load_driver/1, open_driver/1, open_driver/2,
         open_program/2, call/2, call/3, call_raw/3, send_request/2, await_reply/3, burst/3,
         request_with_reference_words/2, node_alive/0, exit_status_out_of_memory/3,
         await/2]).
-export([cpu_stretches/1, longest_ms/1, long_ms/2, scheduler_cpu/1, cpu_stretches_passes/4,
         cpu_stretches_passes/5, check_stretches/6, async_cpu/1]).

start(Name) ->
    os:cmd("epmd -daemon"),
    Node = list_to_atom(Name ++ "_" ++ os:getpid()),
    case net_kernel:start([Node, shortnames]) of
        {ok, _} -> ok;
        {error, {already_started, _}} -> ok;
        Other -> io:format("could not start a named node: ~p~n", [Other]), halt(2)
    end,
    put(e2e_passed, 0),
    put(e2e_failed, 0),
    ok.

build_path(Rel) -> filename:join(os:getenv("GATEWAY_BUILD_DIR"), Rel).
source_path(Rel) -> filename:join(os:getenv("GATEWAY_SOURCE_DIR"), Rel).

check(Label, Expected, Actual) ->
    case Expected =:= Actual of
        true ->
            put(e2e_passed, get(e2e_passed) + 1);
        false ->
            put(e2e_failed, get(e2e_failed) + 1),
            io:format("FAIL ~s~n  expected: ~p~n  actual:   ~p~n", [Label, Expected, Actual])
    end,
    Actual.

check_true(Label, Value) -> check(Label, true, Value).

finish() ->
    P = get(e2e_passed), F = get(e2e_failed),
    io:format("~b passed, ~b failed~n", [P, F]),
    halt(case F of 0 -> 0; _ -> 1 end).

%% Loads Dir/Name.so as a driver (Dir is the build folder that holds it).
load_driver(Path) ->
    Dir = filename:dirname(Path),
    Name = filename:basename(Path, ".so"),
    case erl_ddll:load_driver(Dir, Name) of
        ok -> ok;
        {error, E} -> io:format("load_driver ~s: ~s~n", [Path, erl_ddll:format_error(E)]), halt(2)
    end.

open_driver(Name) -> open_driver(Name, "").
open_driver(Name, Options) ->
    Cmd = case Options of "" -> Name; _ -> Name ++ " " ++ Options end,
    open_port({spawn_driver, Cmd}, [binary]).

open_program(Path, Args) ->
    open_port({spawn_executable, Path}, [{packet, 4}, binary, exit_status, {args, Args}]).

%% Sends {{self(), Ref}, Call} and waits for the reply naming exactly that caller.
call(Port, Call) -> call(Port, Call, 10000).
call(Port, Call, Timeout) ->
    Ref = send_request(Port, Call),
    await_reply(Port, Ref, Timeout).

call_raw(Port, Bytes, Timeout) ->
    port_command(Port, Bytes),
    receive
        {Port, {data, Data}} -> binary_to_term(Data)
    after Timeout -> timeout
    end.

send_request(Port, Call) ->
    Ref = make_ref(),
    port_command(Port, term_to_binary({{self(), Ref}, Call})),
    Ref.

await_reply(Port, Ref, Timeout) ->
    Self = self(),
    receive
        {Port, {data, Data}} ->
            case binary_to_term(Data) of
                {{Self, Ref}, Body} -> Body;
                Other -> {unexpected_reply, Other}
            end
    after Timeout -> timeout
    end.

%% Sends every call at once, then gathers the replies by their callers: the bodies in the order
%% of the calls, `timeout` for each call still unanswered once no reply came for Idle ms.
burst(Port, Calls, Idle) ->
    Refs = [send_request(Port, Call) || Call <- Calls],
    Bodies = gather(Port, length(Refs), #{}, Idle),
    [maps:get(Ref, Bodies, timeout) || Ref <- Refs].

gather(_Port, 0, Bodies, _Idle) -> Bodies;
gather(Port, Left, Bodies, Idle) ->
    Self = self(),
    receive
        {Port, {data, Data}} ->
            {{Self, Ref}, Body} = binary_to_term(Data),
            gather(Port, Left - 1, Bodies#{Ref => Body}, Idle)
    after Idle -> Bodies
    end.

node_alive() -> is_process_alive(self()).

%% The first answer of Fun() other than false, asked every 10 ms; `timeout` when none came
%% within TimeoutMs. For a state the test waits to see, not for how soon it comes: the bound
%% only ends a test that a fault hangs.
await(Fun, TimeoutMs) -> await_until(Fun, erlang:monotonic_time(millisecond) + TimeoutMs).
await_until(Fun, Deadline) ->
    case Fun() of
        false ->
            case erlang:monotonic_time(millisecond) > Deadline of
                true -> timeout;
                false -> timer:sleep(10), await_until(Fun, Deadline)
            end;
        Answer -> Answer
    end.

%% Runs a port program, lets it answer Call (so that its threads stand), limits its address space
%% to what it then holds and 16 MiB more, and sends a frame that announces 256 MiB: the exit
%% status of the program whose memory ran out while it read that request.
exit_status_out_of_memory(Path, Args, Call) ->
    P = open_port({spawn_executable, Path}, [binary, exit_status, {args, Args}]),
    Request = term_to_binary({{self(), make_ref()}, Call}),
    port_command(P, <<(byte_size(Request)):32, Request/binary>>),
    receive {P, {data, _}} -> ok after 10000 -> ok end,
    {os_pid, OsPid} = erlang:port_info(P, os_pid),
    {ok, Status} = file:read_file("/proc/" ++ integer_to_list(OsPid) ++ "/status"),
    {match, [Kb]} = re:run(Status, "VmSize:\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    os:cmd(io_lib:format("prlimit --pid ~b --as=~b", [OsPid, (list_to_integer(Kb) + 16384) * 1024])),
    port_command(P, <<(256 bsl 20):32, 131>>),
    receive {P, {exit_status, S}} -> S
    after 30000 -> port_close(P), timeout
    end.

%% The bytes of {{self(), Ref}, Call} with Ref rewritten to name Words words (the runtime's own
%% references name three).
request_with_reference_words(Call, Words) ->
    <<131, 104, 2, 104, 2, PidAndRest/binary>> = term_to_binary({{self(), make_ref()}, Call}),
    PidBytes = byte_size(term_to_binary(self())) - 1,
    <<Pid:PidBytes/binary, 90, 3:16, RefRest/binary>> = PidAndRest,
    NodeBytes = byte_size(term_to_binary(node())) - 1,
    <<Node:NodeBytes/binary, Creation:4/binary, _Ids:12/binary, Rest/binary>> = RefRest,
    <<131, 104, 2, 104, 2, Pid/binary, 90, Words:16, Node/binary, Creation/binary,
      (binary:copy(<<0, 0, 0, 1>>, Words))/binary, Rest/binary>>.

%% --- scheduler CPU per stretch ---
%% A stretch is the time a process runs on a scheduler thread, from being scheduled in to being
%% scheduled out (NIF calls and port controls included, a yielding NIF's every step too). Its CPU
%% time comes from the trace time stamps, which cpu_timestamp makes the scheduler thread's CPU
%% time (a flag of the whole node): unlike the time on the clock, it does not grow when other
%% programs load the machine, so it bounds the work, not the wait.

%% {Value, Stretches}: Value of Fun() (caught as `catch` does; {exited, Reason} if its process was
%% killed) run in a process of its own that does nothing else, and the CPU time in microseconds of
%% each stretch that process ran until Fun returned, less the garbage collections inside it (the
%% runtime's work on the terms made, which costs as much whoever made them). Handing Value over is
%% not measured.
cpu_stretches(Fun) ->
    Self = self(),
    Go = make_ref(),
    erlang:trace(all, true, [cpu_timestamp]),
    {Pid, Monitor} = spawn_monitor(fun() ->
                                           receive Go -> ok end,
                                           Value = (catch Fun()),
                                           Self ! {Go, returned},
                                           receive {Go, hand_over} -> Self ! {Go, Value} end
                                   end),
    1 = erlang:trace(Pid, true, [running, garbage_collection, timestamp]),
    Pid ! Go,
    Ended = receive
                {Go, returned} -> stop_tracing_when_waiting(Pid);
                {'DOWN', Monitor, process, Pid, Reason} -> {exited, Reason}
            end,
    Delivered = erlang:trace_delivered(Pid),
    receive {trace_delivered, Pid, Delivered} -> ok end,
    Stretches = stretches(Pid, undefined, 0, []),
    Value = case Ended of
                returned ->
                    Pid ! {Go, hand_over},
                    receive
                        {Go, V} -> V;
                        {'DOWN', Monitor, process, Pid, Why} -> {exited, Why}
                    end;
                Exited -> Exited
            end,
    erlang:demonitor(Monitor, [flush]),
    {Value, Stretches}.

%% Once the process waits for its next message, its last stretch has ended.
stop_tracing_when_waiting(Pid) ->
    case erlang:process_info(Pid, status) of
        {status, waiting} ->
            erlang:trace(Pid, false, [all]),
            returned;
        _ ->
            timer:sleep(1),
            stop_tracing_when_waiting(Pid)
    end.

%% The trace of one process. In: the start of the stretch running; Gc: the collections so far in
%% it (a start time while one runs).
stretches(Pid, In, Gc, Acc) ->
    receive
        {trace_ts, Pid, Event, _, T} when Event =:= in; Event =:= in_exiting ->
            stretches(Pid, T, 0, Acc);
        {trace_ts, Pid, Event, _, T} when Event =:= gc_minor_start; Event =:= gc_major_start ->
            stretches(Pid, In, {Gc, T}, Acc);
        {trace_ts, Pid, Event, _, T} when Event =:= gc_minor_end, is_tuple(Gc);
                                          Event =:= gc_major_end, is_tuple(Gc) ->
            {Before, Started} = Gc,
            stretches(Pid, In, Before + timer:now_diff(T, Started), Acc);
        {trace_ts, Pid, Event, _, T} when In =/= undefined, is_integer(Gc),
                                          Event =:= out orelse Event =:= out_exiting orelse
                                          Event =:= out_exited ->
            stretches(Pid, undefined, 0, [timer:now_diff(T, In) - Gc | Acc]);
        {trace_ts, Pid, _, _, _} ->
            stretches(Pid, In, Gc, Acc)
    after 0 -> lists:reverse(Acc)
    end.

%% The longest of some stretches, in milliseconds.
longest_ms(Stretches) -> lists:max([0 | Stretches]) / 1000.

%% The stretches of BoundUs or more, in milliseconds.
long_ms(BoundUs, Stretches) -> [Us / 1000 || Us <- Stretches, Us >= BoundUs].

%% {Micros, Value}: Value of Fun() run as cpu_stretches/1 runs it, and the CPU time of all its
%% stretches.
scheduler_cpu(Fun) ->
    {Value, Stretches} = cpu_stretches(Fun),
    {lists:sum(Stretches), Value}.

%% cpu_stretches(Fun) in up to Passes passes, Before() ahead of each (not measured), until a pass
%% has no stretch of BoundUs or more: {Value, Stretches} of that pass, or of the last. A thread
%% may still lose its processor inside a stretch in ways some virtual machines count as its CPU
%% time (a page fault on fresh memory, the virtual CPU taken away by its host: about 100 ms at
%% times on a loaded machine, on a step here or there); a call that does not give its scheduler
%% back holds it that long on every pass. Label names the call in the log.
cpu_stretches_passes(Label, BoundUs, Passes, Fun) ->
    cpu_stretches_passes(Label, BoundUs, Passes, fun() -> ok end, Fun).

cpu_stretches_passes(Label, BoundUs, Passes, Before, Fun) ->
    Before(),
    {Value, Stretches} = cpu_stretches(Fun),
    case long_ms(BoundUs, Stretches) of
        [_ | _] = Long when Passes > 1 ->
            io:format("~s: stretches of ~w ms of CPU, once more~n", [Label, Long]),
            cpu_stretches_passes(Label, BoundUs, Passes - 1, Before, Fun);
        _ ->
            io:format("~s: longest stretch ~.3f ms of CPU in ~b~n",
                      [Label, longest_ms(Stretches), length(Stretches)]),
            {Value, Stretches}
    end.

%% Checks the answer of Fun() against Expected and that none of its stretches took BoundUs of
%% CPU time or more, in up to Passes passes as cpu_stretches_passes/5 runs them.
check_stretches(Label, Expected, BoundUs, Passes, Before, Fun) ->
    {Value, Stretches} = cpu_stretches_passes(Label, BoundUs, Passes, Before, Fun),
    Longest = lists:max([0 | Stretches]),
    check("answer: " ++ Label, Expected, Value),
    check(lists:flatten(io_lib:format("stretches under ~b us: ~s (longest ~b us)",
                                      [BoundUs, Label, Longest])),
          true, Longest < BoundUs).

%% {Micros, Value}: Value of Fun() and the CPU time the node's asynchronous threads (where
%% drivers run their jobs) spent meanwhile, from /proc in clock ticks: the work of the jobs Fun
%% waits for, whatever the load on the machine.
async_cpu(Fun) ->
    Before = async_threads_ticks(),
    Value = Fun(),
    Ticks = async_threads_ticks() - Before,
    {Ticks * 1000000 div list_to_integer(string:trim(os:cmd("getconf CLK_TCK"))), Value}.

async_threads_ticks() ->
    Tasks = "/proc/" ++ os:getpid() ++ "/task/",
    {ok, Threads} = file:list_dir(Tasks),
    lists:sum([thread_ticks(Stat) || Thread <- Threads,
                                     {ok, Stat} <- [file:read_file(Tasks ++ Thread ++ "/stat")],
                                     binary:match(Stat, <<"(async_">>) =/= nomatch]).

%% utime + stime: the 14th and 15th fields, the 12th and 13th after the name in parentheses.
thread_ticks(Stat) ->
    [_, AfterName] = string:split(Stat, <<")">>, trailing),
    Fields = string:lexemes(AfterName, " "),
    binary_to_integer(lists:nth(12, Fields)) + binary_to_integer(lists:nth(13, Fields)).
