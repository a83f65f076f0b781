#!/usr/bin/env escript
%%! -hidden
%% envelope_drv and a large message nested 64 levels deep through message/rfc822 parts. Each
%% level used to decode a copy of everything below it and hold it while the next level was
%% parsed (20 MiB nested 64 deep took 1.3 GB). Now the depth costs nothing: the node's peak
%% memory for the nested message is that of the same text without the levels, and the MIME
%% library's share is one copy of the input (its decoded leaf; mime_test_decode_budget checks
%% that share alone). Each measurement runs in a fresh node (this script started again with
%% "measure Levels"), since a node's peak memory never goes down.
-mode(compile).

-define(LEAF_BYTES, (24 bsl 20)).

main(["measure", Levels]) ->
    measure(list_to_integer(Levels));
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_envelope_nested_rss"),
    {FlatPeak, FlatSize} = run_child(0),
    {NestedPeak, NestedSize} = run_child(64),
    io:format("~b MiB flat: peak ~b MiB; nested 64 deep: peak ~b MiB above the start~n",
              [FlatSize bsr 20, FlatPeak bsr 20, NestedPeak bsr 20]),
    %% The old decoder held 63 more copies of the input here. The node's own allocators keep or
    %% return freed carriers as they see fit, so one measurement moves by about an input's size.
    e2e_util:check_true("64 levels of nesting cost at most two inputs more",
                        NestedPeak =< FlatPeak + 2 * NestedSize),
    %% The whole node: the request, the parsed levels and the reply within four inputs plus the
    %% decoded leaf.
    e2e_util:check_true("the node's peak within 4x the input plus the decoded leaf",
                        NestedPeak =< 4 * NestedSize + ?LEAF_BYTES),
    e2e_util:finish().

%% Runs this script in a fresh node; its checks count there, its peak comes back.
run_child(Levels) ->
    Out = os:cmd("escript " ++ escript:script_name() ++ " measure " ++ integer_to_list(Levels)),
    case re:run(Out, "peak (\\d+) size (\\d+)\n.*0 failed", [dotall, {capture, all_but_first, list}]) of
        {match, [Peak, Size]} ->
            e2e_util:check_true("nested " ++ integer_to_list(Levels) ++ " answered", true),
            {list_to_integer(Peak), list_to_integer(Size)};
        nomatch ->
            io:format("~s", [Out]),
            e2e_util:check("nested " ++ integer_to_list(Levels) ++ " answered", ok, Out),
            {0, 0}
    end.

measure(Levels) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_envelope_nested_rss_child"),
    e2e_util:load_driver(e2e_util:build_path("drivers/envelope/envelope_drv.so")),
    P = e2e_util:open_driver("envelope_drv"),
    Message = nested(Levels, ?LEAF_BYTES),
    Size = byte_size(Message),
    Request = term_to_binary({{self(), make_ref()}, {decode_message, Message}}),
    erlang:garbage_collect(),
    Before = status_bytes("VmRSS"),
    port_command(P, Request),
    Reply = receive {P, {data, Data}} -> Data after 120000 -> timeout end,
    Peak = status_bytes("VmHWM") - Before,
    {_, Body} = binary_to_term(Reply),
    %% The outer entity is the one leaf of the tree: it keeps the decoded text below its header.
    Header = case Levels of 0 -> 28; _ -> 32 end,
    Content = case Body of {ok, {_, C}} -> C; Other -> Other end,
    e2e_util:check_true("the message is answered with its content",
                        Content =:= binary:part(Message, Header, Size - Header)),
    e2e_util:check("still serving", {ok}, e2e_util:call(P, {test_fn, "done"})),
    io:format("peak ~b size ~b~n", [Peak, Size]),
    e2e_util:finish().

%% VmRSS or VmHWM of this node in bytes.
status_bytes(Key) ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, Key ++ ":\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb) * 1024.

%% Levels of message/rfc822 around a text leaf of LeafBytes bytes.
nested(Levels, LeafBytes) ->
    Leaf = binary:copy(<<"0123456789abcdefghijklmnopqrstuvwxyz;,.ABCDEFGHIJKLMNOPQRSTUVW\r\n">>,
                       LeafBytes div 64),
    iolist_to_binary([lists:duplicate(Levels, <<"Content-Type: message/rfc822\r\n\r\n">>),
                      <<"Content-Type: text/plain\r\n\r\n">>, Leaf]).
