#!/usr/bin/env escript
%%! -hidden
%% envelope_drv in a fresh node: one message of forty small gzip parts, each of which inflates
%% far beyond max_inflated. The limit used to hold for each content alone, so forty parts asked
%% for forty times the limit; now all the contents of one request share it: the part that
%% reaches it keeps what it has, the later ones stay undecoded, and the node's peak memory is a
%% few times the limit, not forty.
-mode(compile).

-define(MAX_INFLATED, (8 bsl 20)).
-define(PARTS, 40).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_envelope_inflate_rss"),
    e2e_util:load_driver(e2e_util:build_path("drivers/envelope/envelope_drv.so")),
    P = e2e_util:open_driver("envelope_drv", "max_inflated=" ++ integer_to_list(?MAX_INFLATED)),
    Message = many_bombs(?PARTS, 16),
    Request = term_to_binary({{self(), make_ref()}, {decode_message, Message}}),
    erlang:garbage_collect(),
    Before = status_bytes("VmRSS"),
    port_command(P, Request),
    Reply = receive {P, {data, Data}} -> Data after 120000 -> timeout end,
    Peak = status_bytes("VmHWM") - Before,
    {_, Body} = binary_to_term(Reply),
    Expected = [?MAX_INFLATED | lists:duplicate(?PARTS - 1, 0)],
    e2e_util:check("the first content reaches the budget, the later ones stay undecoded",
                   Expected, content_sizes(Body)),
    Bound = 4 * byte_size(Message) + 6 * ?MAX_INFLATED,
    io:format("~b gzip parts of ~b KiB in all: peak ~b MiB above the start, bound ~b MiB~n",
              [?PARTS, byte_size(Message) bsr 10, Peak bsr 20, Bound bsr 20]),
    e2e_util:check_true("peak memory a few times max_inflated", Peak =< Bound),
    %% The budget is the request's: the next message has all of it again.
    e2e_util:check("the next request has a budget of its own", Expected,
                   content_sizes(e2e_util:call(P, {decode_message, Message}, 60000))),
    e2e_util:check("still serving", {ok}, e2e_util:call(P, {test_fn, "done"})),
    port_close(P),
    e2e_util:finish().

content_sizes({ok, {_, _, Parts}}) -> [byte_size(C) || {_, C} <- Parts];
content_sizes(Other) -> Other.

%% VmRSS or VmHWM of this node in bytes.
status_bytes(Key) ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, Key ++ ":\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb) * 1024.

gzip_zeros(MiB) ->
    Z = zlib:open(),
    ok = zlib:deflateInit(Z, best_compression, deflated, 31, 8, default),
    Zeros = <<0:(8 * 1048576)>>,
    Body = [zlib:deflate(Z, Zeros) || _ <- lists:seq(1, MiB)],
    Last = zlib:deflate(Z, <<>>, finish),
    zlib:close(Z),
    iolist_to_binary([Body, Last]).

many_bombs(Parts, MiB) ->
    Bomb = gzip_zeros(MiB),
    B = <<"=_bombs_=">>,
    Part = [<<"--">>, B, <<"\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Transfer-Encoding: gzip\r\n\r\n">>, Bomb, <<"\r\n">>],
    iolist_to_binary([<<"Content-Type: multipart/mixed; boundary=\"">>, B, <<"\"\r\n\r\n">>,
                      lists:duplicate(Parts, Part), <<"--">>, B, <<"--\r\n">>]).
