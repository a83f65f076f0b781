%% Helpers of the NIF libraries' end-to-end escripts (the scheduler CPU time of each stretch a
%% call runs is e2e_util:cpu_stretches/1):
%% - a stub module loaded the way a release loads its NIF library, from the module's on_load
%%   (no call reaches the module before its NIFs are in place), and purged again;
%% - purge and load cycles with callers inside the library's calls.
-module(nif_e2e).
-export([on_load_module/4, load/1, purge/1, newer_copy/2, mapped/1,
         start_callers/3, next_round/1, stop_callers/1, respawn_callers/1, paused/2, inside/2,
         unexpected/1]).

%% --- loading and purging ---

%% Module compiled from its stub source with an on_load that loads the library Lib (its path
%% without ".so") with LoadInfo: {Module, StubSource, Binary}, loaded with load/1.
on_load_module(Module, StubSource, Lib, LoadInfo) ->
    {ok, Forms} = epp:parse_file(StubSource, []),
    {Attributes, Functions} = lists:splitwith(fun(F) -> element(1, F) =:= attribute end, Forms),
    Load = {call, 1, {remote, 1, {atom, 1, erlang}, {atom, 1, load_nif}},
            [erl_parse:abstract(Lib), erl_parse:abstract(LoadInfo)]},
    OnLoad = [{attribute, 1, on_load, {gateway_on_load, 0}},
              {function, 1, gateway_on_load, 0, [{clause, 1, [], [], [Load]}]}],
    {ok, Module, Bin} = compile:forms(Attributes ++ OnLoad ++ Functions, [binary, return_errors]),
    {Module, StubSource, Bin}.

load({Module, StubSource, Bin}) -> code:load_binary(Module, StubSource, Bin).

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

%% Starts N callers over the calls [{Name, Call}]: each runs one call after another, Call(Index),
%% and reports every answer the gate Allowed(Name, Answer) refuses. Caller I makes call
%% I + Round of the list (cyclically), Round counted up by next_round/1, so that from round to
%% round the callers are spread over every call. Answers the callers' handle.
start_callers(N, Calls, Allowed) ->
    Round = atomics:new(1, []),
    Making = atomics:new(N, []),  % the call each caller makes, 1-based; 0 before its first
    Spec = {list_to_tuple(Calls), Allowed, Round, Making, self()},
    {Spec, [{I, spawn_caller(Spec, I)} || I <- lists:seq(1, N)]}.

%% Callers run at low priority: the purger and the test's own checks go first, as they would
%% beside a node's busy work, and do not wait in the run queues behind every caller's slice.
spawn_caller(Spec, I) ->
    spawn(fun() -> process_flag(priority, low), caller(Spec, I) end).

caller({Calls, Allowed, Round, Making, Report} = Spec, I) ->
    Index = 1 + (I + atomics:get(Round, 1)) rem tuple_size(Calls),
    {Name, Call} = element(Index, Calls),
    atomics:put(Making, I, Index),
    Answer = try Call(I) catch Class:Reason -> {Class, Reason} end,
    case Allowed(Name, Answer) of
        true -> ok;
        false -> Report ! {unexpected, Name, Answer}
    end,
    caller(Spec, I).

%% The callers move on to their next call.
next_round({{_, _, Round, _, _}, _}) -> atomics:add(Round, 1, 1).

%% Starts a caller again in the place of each one that a purge killed.
respawn_callers({Spec, Callers}) ->
    {Spec, [case is_process_alive(Pid) of
                true -> C;
                false -> {I, spawn_caller(Spec, I)}
            end || {I, Pid} = C <- Callers]}.

%% Runs Fun() with every caller suspended (between two slices of a call, or between calls): the
%% callers are asked all at once, and Fun runs once every one is.
paused({_, Callers}, Fun) ->
    Ref = make_ref(),
    Asked = [Pid || {_, Pid} <- Callers, erlang:suspend_process(Pid, [{asynchronous, {Ref, Pid}}])],
    Suspended = [Pid || Pid <- Asked, receive {{Ref, Pid}, State} -> State =:= suspended end],
    try Fun() after [erlang:resume_process(Pid) || Pid <- Suspended] end.

stop_callers({_, Callers}) ->
    [exit(Pid, kill) || {_, Pid} <- Callers],
    ok.

%% The names of the calls whose callers are inside Module now.
inside(Module, {{Calls, _, _, Making, _}, Callers}) ->
    [element(1, element(Index, Calls))
     || {I, Pid} <- Callers,
        {current_function, {M, _, _}} <- [process_info(Pid, current_function)],
        M =:= Module,
        Index <- [atomics:get(Making, I)], Index > 0].

%% The answers the callers reported as unexpected so far.
unexpected(Acc) ->
    receive {unexpected, Name, Answer} -> unexpected([{Name, Answer} | Acc])
    after 0 -> lists:reverse(Acc)
    end.
