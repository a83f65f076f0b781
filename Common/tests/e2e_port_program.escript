#!/usr/bin/env escript
%%! -hidden
%% The production port-program entry and loop, started as a port with the test command
%% object: replies to the exact caller, frames that never interleave, the ways input ends,
%% short and odd frames, and a burst of requests beyond the queue.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_port_program"),
    Prog = e2e_util:build_path("Common/framework_test_port"),
    P = e2e_util:open_program(Prog, []),
    e2e_util:check("void", {ok}, e2e_util:call(P, {ping})),
    e2e_util:check("result", {ok, 302}, e2e_util:call(P, {add, [2, 300]})),
    e2e_util:check("port exception", {error, test_failure, "x"}, e2e_util:call(P, {fail, "x"})),
    e2e_util:check("unknown command", {error, notfound, "cmd: zz - Unregistered function"},
                   e2e_util:call(P, {zz})),
    e2e_util:check("reply written in pieces",
                   {ok, lists:seq(0, 255) ++ lists:seq(0, 43)},
                   e2e_util:call(P, {bytes_in_pieces, 300})),
    frames_never_interleave(P),
    version_byte_not_checked(P),
    unusable_callers(P),
    compressed_requests(P),
    e2e_util:check("serving after odd frames", {ok, "y"}, e2e_util:call(P, {echo, "y"})),
    port_command(P, <<>>),
    e2e_util:check("zero-length frame ends the program with 0", 0, exit_status(P)),
    burst_beyond_the_queue(Prog),
    input_ends(Prog),
    e2e_util:check("memory that runs out reading a request ends the program with 1", 1,
                   e2e_util:exit_status_out_of_memory(Prog, [], {ping})),
    e2e_util:finish().

exit_status(P) ->
    receive {P, {exit_status, S}} -> S after 10000 -> timeout end.

%% 200 concurrent requests with large, distinct payloads: a frame written in pieces by two
%% workers would not decode or would answer the wrong caller.
frames_never_interleave(P) ->
    Payloads = [binary:copy(<<I:32>>, 4096 + I * 97) || I <- lists:seq(1, 200)],
    Refs = [{e2e_util:send_request(P, {echo_binary, B}), B} || B <- Payloads],
    Bad = [B || {Ref, B} <- Refs, receive_reply(P, Ref) =/= {ok, B}],
    e2e_util:check("200 pipelined large replies intact", 0, length(Bad)).

receive_reply(P, Ref) ->
    Self = self(),
    receive
        {P, {data, Data}} ->
            case binary_to_term(Data) of
                {{Self, Ref}, Body} -> Body;
                Other -> self() ! {P, {data, term_to_binary(Other)}}, receive_reply(P, Ref)
            end
    after 20000 -> timeout
    end.

%% A reference of no words or more than five cannot be echoed in a reply: no answer.
unusable_callers(P) ->
    [begin
         port_command(P, e2e_util:request_with_reference_words({ping}, Words)),
         e2e_util:check("no reply to a reference of " ++ integer_to_list(Words) ++ " words", timeout,
                        e2e_util:await_reply(P, make_ref(), 300))
     end || Words <- [0, 6]].

compressed_requests(P) ->
    Payload = binary:copy(<<"abc">>, 100000),
    Ref = make_ref(),
    Bin = term_to_binary({{self(), Ref}, {echo_binary, Payload}}, [compressed]),
    e2e_util:check_true("request is compressed", byte_size(Bin) < 10000),
    port_command(P, Bin),
    e2e_util:check("compressed request answered", {ok, Payload}, e2e_util:await_reply(P, Ref, 5000)).

version_byte_not_checked(P) ->
    Ref = make_ref(),
    <<131, Term/binary>> = term_to_binary({{self(), Ref}, {echo, "v"}}),
    port_command(P, <<0, Term/binary>>),
    e2e_util:check("version byte 0 accepted", {ok, "v"}, e2e_util:await_reply(P, Ref, 5000)),
    port_command(P, <<131>>),
    e2e_util:check("frame of the version byte alone gets no reply", timeout,
                   e2e_util:await_reply(P, make_ref(), 300)).

%% Four workers asleep and 3000 requests behind them: once 1000 wait the program reads no
%% further (the port's queue holds the rest back), and every request is answered.
burst_beyond_the_queue(Prog) ->
    P = e2e_util:open_program(Prog, []),
    Sleeps = [{sleep, 1500} || _ <- lists:seq(1, 4)],
    Echoes = [{echo, integer_to_list(I)} || I <- lists:seq(1, 3000)],
    Expected = [{ok, 1500} || _ <- Sleeps] ++ [{ok, Text} || {echo, Text} <- Echoes],
    Got = e2e_util:burst(P, Sleeps ++ Echoes, 20000),
    e2e_util:check("4 running and 3000 waiting requests, every one answered", [],
                   [{Want, Reply} || {Want, Reply} <- lists:zip(Expected, Got), Want =/= Reply]),
    e2e_util:check("serving after the burst", {ok}, e2e_util:call(P, {ping})),
    port_close(P).

%% Input that ends: the program reads a file, then, once what it read has come as far as the
%% case needs, the rest and the end of input; requests running by then reply, requests still
%% waiting would be dropped.
input_ends(Prog) ->
    Self = self(),
    Frame = fun(Call) ->
                <<131, T/binary>> = term_to_binary({{Self, make_ref()}, Call}),
                <<(byte_size(T) + 1):32, 131, T/binary>>
            end,
    Sleep = Frame({sleep, 300}),
    Ping = Frame({ping}),
    {S1, R1} = run_with_input(Prog, Sleep, <<>>, running),
    e2e_util:check("end of input while a request runs: it replies, exit 0",
                   {0, [{ok, 300}]}, {S1, bodies(R1)}),
    Short = binary:part(Ping, 0, byte_size(Ping) - 2),
    {S2, R2} = run_with_input(Prog, Ping, Short, answered),
    e2e_util:check("short final frame dropped, exit 0", {0, [{ok}]}, {S2, bodies(R2)}),
    {S3, R3} = run_with_input(Prog, Ping, <<16#80, 0, 0, 0, Ping/binary>>, answered),
    e2e_util:check("length of 2^31 ends the input, exit 0", {0, [{ok}]}, {S3, bodies(R3)}),
    {S4, R4} = run_with_input(Prog, <<0, 0, 0, 0, Ping/binary>>, <<>>, read),
    e2e_util:check("zero length ends the input, exit 0", {0, []}, {S4, bodies(R4)}).

%% Feeds First through a FIFO, waits until the program has come as far as Until says, then
%% feeds Then and closes the input: running, a worker sleeps (the request in First runs);
%% answered, a reply has been written; read, nothing to wait for. The waits look every 10 ms,
%% for at most a minute.
run_with_input(Prog, First, Then, Until) ->
    Dir = filename:join(os:getenv("GATEWAY_BUILD_DIR"), "Common"),
    [In1, In2, Out, Fifo] = [filename:join(Dir, "e2e_port_program." ++ S)
                             || S <- ["in1", "in2", "out", "fifo"]],
    ok = file:write_file(In1, First),
    ok = file:write_file(In2, Then),
    Condition = case Until of
                    running -> "grep -qsE '^(35|230) ' /proc/$P/task/*/syscall";
                    answered -> "[ -s '" ++ Out ++ "' ]";
                    read -> "true"
                end,
    Script = ["rm -f '", Fifo, "'; mkfifo '", Fifo, "'; '", Prog, "' < '", Fifo, "' > '", Out,
              "' & P=$!; exec 3> '", Fifo, "'; cat '", In1, "' >&3; ",
              "for i in $(seq 6000); do ", Condition, " && break; sleep 0.01; done; ",
              "cat '", In2, "' >&3; exec 3>&-; wait $P; echo $?; rm -f '", Fifo, "'"],
    Status = os:cmd(lists:flatten(Script)),
    {ok, Replies} = file:read_file(Out),
    {list_to_integer(string:trim(Status)), Replies}.

bodies(<<Len:32, Frame:Len/binary, Rest/binary>>) ->
    {_Caller, Body} = binary_to_term(Frame),
    [Body | bodies(Rest)];
bodies(<<>>) -> [];
bodies(Junk) -> [{junk, Junk}].
