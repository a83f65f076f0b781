#!/usr/bin/env escript
%% salvor_port in a real node: gzip bodies in, inflated bytes out, replies naming the caller.
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_salvor"),
    Path = e2e_util:build_path("ports/salvor/salvor_port"),
    Port = e2e_util:open_program(Path, []),
    replies(Port),
    other_caller(Port),
    concurrent(Port, 40),
    ends_on_empty_frame(Port),
    output_limit(Path),
    burst(Path),
    exits_at_end_of_input(Path),
    e2e_util:finish().

inflate(Port, Data) -> e2e_util:call(Port, {inflate, Data}, 30000).

replies(Port) ->
    Hello = <<"Hello, world!\n">>,
    Gz = zlib:gzip(Hello),
    Text = binary:copy(<<"salvage what can be inflated; ">>, 4000),
    BigGz = zlib:gzip(Text),
    Cut = binary:part(BigGz, 0, byte_size(BigGz) div 2),
    {ok, Recovered} = inflate(Port, Cut),
    e2e_util:check("healthy member, exactly its content", {ok, binary_to_list(Hello)}, inflate(Port, Gz)),
    e2e_util:check("body as a list of bytes", {ok, binary_to_list(Hello)}, inflate(Port, binary_to_list(Gz))),
    e2e_util:check("concatenated members", {ok, "first part second part"},
                   inflate(Port, <<(zlib:gzip(<<"first part ">>))/binary, (zlib:gzip(<<"second part">>))/binary>>)),
    e2e_util:check("empty binary", {ok, [[]]}, inflate(Port, <<>>)),
    e2e_util:check("shorter than a header", {ok, [[]]}, inflate(Port, <<31, 139, 8>>)),
    e2e_util:check_true("member cut short gives a start of its content",
                        length(Recovered) > 0 andalso
                            binary:part(Text, 0, length(Recovered)) =:= list_to_binary(Recovered)),
    e2e_util:check("integer argument",
                   {error, badarg, "Bad arg(s) - Bad parameter: p1(PSt6vectorIcSaIcEE)"}, inflate(Port, 42)),
    e2e_util:check("unknown command", {error, notfound, "cmd: deflate - Unregistered function"},
                   e2e_util:call(Port, {deflate, Gz})).

%% The reply names the Pid and Ref of the request, whoever owns the port.
other_caller(Port) ->
    Other = spawn(fun() -> receive stop -> ok end end),
    Ref = make_ref(),
    port_command(Port, term_to_binary({{Other, Ref}, {inflate, zlib:gzip(<<"x">>)}})),
    Reply = receive {Port, {data, D}} -> binary_to_term(D) after 10000 -> timeout end,
    e2e_util:check("reply names another process", {{Other, Ref}, {ok, "x"}}, Reply),
    Other ! stop.

concurrent(Port, N) ->
    Bodies = [{I, list_to_binary(lists:duplicate(1000 + I, $a + I rem 26))} || I <- lists:seq(1, N)],
    Sent = [{e2e_util:send_request(Port, {inflate, zlib:gzip(B)}), binary_to_list(B)} || {_, B} <- Bodies],
    Replies = collect(Port, N, []),
    Self = self(),
    Expected = lists:sort([{{Self, Ref}, {ok, Content}} || {Ref, Content} <- Sent]),
    e2e_util:check(integer_to_list(N) ++ " concurrent requests", Expected, lists:sort(Replies)).

collect(_Port, 0, Acc) -> Acc;
collect(Port, N, Acc) ->
    receive {Port, {data, D}} -> collect(Port, N - 1, [binary_to_term(D) | Acc])
    after 30000 -> Acc
    end.

%% A frame of length zero ends the program like the end of its input.
ends_on_empty_frame(Port) ->
    port_command(Port, <<>>),
    e2e_util:check("empty frame ends with status 0", 0, exit_status(Port)).

output_limit(Path) ->
    Port = e2e_util:open_program(Path, ["max_output=100"]),
    e2e_util:check("result over max_output", {error, toolarge, "inflated data exceeds 100 bytes"},
                   inflate(Port, zlib:gzip(binary:copy(<<"z">>, 101)))),
    e2e_util:check("result at max_output", {ok, lists:duplicate(100, $z)},
                   inflate(Port, zlib:gzip(binary:copy(<<"z">>, 100)))),
    port_close(Port).

%% Every worker busy with a body whose retries spend their whole budget, and 3000 small
%% requests behind them: more than the 1000 that may wait, and every one is answered.
burst(Path) ->
    Port = e2e_util:open_program(Path, ["retry_factor=512"]),
    Slow = lists:duplicate(40, {inflate, crafted_worst_case(65536)}),
    Small = [{inflate, zlib:gzip(integer_to_binary(I))} || I <- lists:seq(1, 3000)],
    Expected = [{ok, [[]]} || _ <- Slow] ++ [{ok, integer_to_list(I)} || I <- lists:seq(1, 3000)],
    Got = e2e_util:burst(Port, Slow ++ Small, 60000),
    e2e_util:check("40 slow and 3000 waiting requests, every one answered", [],
                   [{Want, Reply} || {Want, Reply} <- lists:zip(Expected, Got), Want =/= Reply]),
    port_close(Port).

%% Empty fixed-code blocks up to an invalid block type: a retry from every fifth byte decodes to
%% the end, until the retry budget is spent; nothing is gathered.
crafted_worst_case(Size) ->
    Blocks = binary:copy(<<2, 8, 32, 128, 0>>, (Size - 12) div 5),
    <<31, 139, 8, 0, 0, 0, 0, 0, 0, 3, 255, Blocks/binary, 255>>.

exits_at_end_of_input(Path) ->
    Port = open_port({spawn_executable, "/bin/sh"},
                     [{packet, 4}, binary, exit_status, {args, ["-c", "exec \"$0\" < /dev/null", Path]}]),
    e2e_util:check("end of input ends with status 0", 0, exit_status(Port)).

exit_status(Port) ->
    receive {Port, {exit_status, Status}} -> Status
    after 10000 -> timeout
    end.
