%% Helpers of the NIF libraries' end-to-end escripts:
%% - the scheduler CPU time of each stretch a call runs, garbage collection aside (fairness that
%%   the load of other processes on the machine cannot inflate: trace timestamps in CPU time);
%% - a stub module loaded the way a release loads its NIF library, from the module's on_load
%%   (no call reaches the module before its NIFs are in place), and purged again;
%% - purge and load cycles with callers inside the library's calls.
-module(nif_e2e).
-export([cpu_stretches/1, longest_ms/1,
         load_module/4, purge/1, newer_copy/2, mapped/1,
         start_callers/2, stop_callers/1, respawn_callers/1, paused/2, inside/2, unexpected/1]).

%% --- CPU time per stretch ---

%% Runs Fun() in a process of its own that does nothing else: {Result, Stretches}, the CPU time
%% in microseconds that the scheduler thread spent in each stretch the process ran, from being
%% scheduled in to being scheduled out, less the garbage collections inside it (the runtime's
%% work on the terms made, which costs as much whoever made them). The trace timestamps are the
%% thread's CPU time (cpu_timestamp), so a thread that waits for a processor on a loaded machine
%% adds nothing.
cpu_stretches(Fun) ->
    Self = self(),
    erlang:trace(all, true, [cpu_timestamp]),
    Worker = spawn(fun() ->
                           receive go -> ok end,
                           Self ! {done, self(), catch Fun()},
                           receive stop -> ok end
                   end),
    1 = erlang:trace(Worker, true, [running, garbage_collection, timestamp]),
    Worker ! go,
    Result = receive {done, Worker, R} -> R end,
    Delivered = erlang:trace_delivered(Worker),
    receive {trace_delivered, Worker, Delivered} -> ok end,
    Worker ! stop,
    {Result, stretches(Worker, undefined, 0, [])}.

%% In: the start of the stretch running; Gc: the collections so far in it (a start time while one
%% runs).
stretches(Worker, In, Gc, Acc) ->
    receive
        {trace_ts, Worker, in, _, T} -> stretches(Worker, T, 0, Acc);
        {trace_ts, Worker, Start, _, T} when Start =:= gc_minor_start; Start =:= gc_major_start ->
            stretches(Worker, In, {Gc, T}, Acc);
        {trace_ts, Worker, End, _, T} when End =:= gc_minor_end, is_tuple(Gc);
                                           End =:= gc_major_end, is_tuple(Gc) ->
            {Before, Started} = Gc,
            stretches(Worker, In, Before + timer:now_diff(T, Started), Acc);
        {trace_ts, Worker, out, _, T} when In =/= undefined, is_integer(Gc) ->
            stretches(Worker, undefined, 0, [timer:now_diff(T, In) - Gc | Acc]);
        {trace_ts, Worker, _, _, _} -> stretches(Worker, In, Gc, Acc)
    after 0 -> lists:reverse(Acc)
    end.

%% The longest of some stretches, in milliseconds.
longest_ms(Stretches) -> lists:max([0 | Stretches]) / 1000.

%% --- loading and purging ---

%% Loads Module from its stub source with an on_load that loads the library Lib (its path
%% without ".so") with LoadInfo.
load_module(Module, StubSource, Lib, LoadInfo) ->
    {ok, Forms} = epp:parse_file(StubSource, []),
    {Attributes, Functions} = lists:splitwith(fun(F) -> element(1, F) =:= attribute end, Forms),
    Load = {call, 1, {remote, 1, {atom, 1, erlang}, {atom, 1, load_nif}},
            [erl_parse:abstract(Lib), erl_parse:abstract(LoadInfo)]},
    OnLoad = [{attribute, 1, on_load, {gateway_on_load, 0}},
              {function, 1, gateway_on_load, 0, [{clause, 1, [], [], [Load]}]}],
    {ok, Module, Bin} = compile:forms(Attributes ++ OnLoad ++ Functions, [binary, return_errors]),
    code:load_binary(Module, StubSource, Bin).

%% Deletes and purges Module: its processes still running its code are killed, and its NIF
%% library's instance is unloaded.
purge(Module) ->
    code:delete(Module),
    code:purge(Module).

%% Copies Lib.so into a folder of its own under Dir, as a newer release's priv folder holds it:
%% the path of the copy without ".so".
newer_copy(Lib, Dir) ->
    Priv = filename:join(Dir, "newer/priv"),
    ok = filelib:ensure_dir(filename:join(Priv, "x")),
    Copy = filename:join(Priv, filename:basename(Lib)),
    {ok, _} = file:copy(Lib ++ ".so", Copy ++ ".so"),
    Copy.

%% Whether the node has the file Lib.so mapped.
mapped(Lib) ->
    {ok, Maps} = file:read_file("/proc/" ++ os:getpid() ++ "/maps"),
    binary:match(Maps, list_to_binary(Lib ++ ".so")) =/= nomatch.

%% --- callers ---

%% Starts N callers for each {Name, Call} of Calls; each runs Call(Index) over and over and
%% reports every answer the gate Allowed(Name, Answer) refuses. Answers {Calls, Allowed, Callers}.
start_callers(Calls, {N, Allowed}) ->
    Self = self(),
    Callers = [{Name, I, spawn_caller(Self, Name, Call, I, Allowed)} || {Name, Call} <- Calls, I <- lists:seq(1, N)],
    {Calls, Allowed, Callers}.

%% Callers run at low priority: the purger and the test's own checks go first, as they would
%% beside a node's busy work, and do not wait in the run queues behind every caller's slice.
spawn_caller(Report, Name, Call, I, Allowed) ->
    spawn(fun() -> process_flag(priority, low), caller(Report, Name, Call, I, Allowed) end).

caller(Report, Name, Call, I, Allowed) ->
    Answer = try Call(I) catch Class:Reason -> {Class, Reason} end,
    case Allowed(Name, Answer) of
        true -> ok;
        false -> Report ! {unexpected, Name, Answer}
    end,
    caller(Report, Name, Call, I, Allowed).

%% Starts a caller again in the place of each one that a purge killed.
respawn_callers({Calls, Allowed, Callers}) ->
    Report = self(),
    Again = [case is_process_alive(Pid) of
                 true -> C;
                 false -> {Name, I, spawn_caller(Report, Name, proplists:get_value(Name, Calls), I, Allowed)}
             end || {Name, I, Pid} = C <- Callers],
    {Calls, Allowed, Again}.

%% Runs Fun() with every caller suspended (between two slices of a call, or between calls): the
%% callers are asked all at once, and Fun runs once every one is.
paused({_, _, Callers}, Fun) ->
    Ref = make_ref(),
    Asked = [Pid || {_, _, Pid} <- Callers, erlang:suspend_process(Pid, [{asynchronous, {Ref, Pid}}])],
    Suspended = [Pid || Pid <- Asked, receive {{Ref, Pid}, State} -> State =:= suspended end],
    try Fun() after [erlang:resume_process(Pid) || Pid <- Suspended] end.

stop_callers({_, _, Callers}) ->
    [exit(Pid, kill) || {_, _, Pid} <- Callers],
    ok.

%% The names of the callers now inside a call of Module (a call that yields keeps its name in
%% every rescheduled slice).
inside(Module, {_, _, Callers}) ->
    [Name || {Name, _, Pid} <- Callers,
             case process_info(Pid, current_function) of
                 {current_function, {Module, _, _}} -> true;
                 _ -> false
             end].

%% The answers the callers reported as unexpected so far.
unexpected(Acc) ->
    receive {unexpected, Name, Answer} -> unexpected([{Name, Answer} | Acc])
    after 0 -> lists:reverse(Acc)
    end.
