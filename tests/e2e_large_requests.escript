#!/usr/bin/env escript
%%! -hidden
%% 200 requests of 1 to 10 MiB, interleaved with small ones, through envelope_drv
%% ("decode_message" of a message whose one part is the payload), the framework's test driver
%% and the test port program ("echo_binary"), eight in flight at a time; every reply is checked
%% term for term, its payload byte for byte. Then large requests sent compressed.
-mode(compile).

-define(LARGE, 200).
-define(MIB, 1048576).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_large_requests"),
    e2e_util:load_driver(e2e_util:build_path("drivers/envelope/envelope_drv.so")),
    e2e_util:load_driver(e2e_util:build_path("Common/framework_test_drv.so")),
    Pool = rand:bytes(10 * ?MIB + 4096),
    Calls = calls(Pool),
    Envelope = e2e_util:open_driver("envelope_drv"),
    run("envelope_drv", Envelope, fun message/1, Calls),
    run("framework_test_drv", e2e_util:open_driver("framework_test_drv"), fun echo/1, Calls),
    Prog = e2e_util:open_program(e2e_util:build_path("Common/framework_test_port"), []),
    run("test port program", Prog, fun echo/1, Calls),
    compressed(Envelope, Prog),
    e2e_util:finish().

%% {large, Payload} of 1 to 10 MiB, each followed by a small one; payloads are distinct slices.
calls(Pool) ->
    lists:append([[{large, slice(Pool, I)}, {small, integer_to_binary(I)}] || I <- lists:seq(1, ?LARGE)]).

slice(Pool, I) ->
    Size = ?MIB + (I * 7919 * 4099) rem (9 * ?MIB + 1),
    binary:part(Pool, I * 13 rem 4096, Size).

message({_, Payload}) ->
    Message = <<"Content-Type: application/octet-stream\r\n\r\n", Payload/binary>>,
    {{decode_message, Message}, {ok, {[{'Content-Type', "application/octet-stream"}], Payload}}}.

echo({_, Payload}) -> {{echo_binary, Payload}, {ok, Payload}}.

-define(WINDOW, 8).

%% At most ?WINDOW requests in flight, each made as it is sent; the replies may come in any
%% order.
run(Label, Port, Make, Calls) ->
    Wrong = window(Port, Make, Calls, #{}, 0),
    e2e_util:check(Label ++ ": 400 replies intact", 0, Wrong).

window(_Port, _Make, [], Pending, Wrong) when map_size(Pending) =:= 0 -> Wrong;
window(Port, Make, [Next | Rest], Pending, Wrong) when map_size(Pending) < ?WINDOW ->
    {Call, Want} = Make(Next),
    Ref = e2e_util:send_request(Port, Call),
    window(Port, Make, Rest, Pending#{Ref => Want}, Wrong);
window(Port, Make, Pairs, Pending, Wrong) ->
    receive
        {Port, {data, Data}} ->
            {{_, Ref}, Body} = binary_to_term(Data),
            {Want, Left} = maps:take(Ref, Pending),
            window(Port, Make, Pairs, Left, Wrong + case Body of Want -> 0; _ -> 1 end)
    after 120000 -> Wrong + map_size(Pending) + length(Pairs)
    end.

%% term_to_binary(T, [compressed]) requests answered as their plain form.
compressed(Envelope, Prog) ->
    Payload = binary:copy(<<"compressible ">>, ?MIB),
    [begin
         Ref = make_ref(),
         port_command(Port, term_to_binary({{self(), Ref}, Call}, [compressed])),
         e2e_util:check(Label, Want, e2e_util:await_reply(Port, Ref, 30000))
     end || {Label, Port, {Call, Want}} <- [{"compressed decode_message", Envelope, message({large, Payload})},
                                            {"compressed echo through the port program", Prog, echo({large, Payload})}]].
