#!/usr/bin/env escript
%% Cross-check of the term codec against the runtime: terms made by term_to_binary on a named
%% node are decoded by the codec and re-encoded, and binary_to_term of the answer must give
%% back an equal term.
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_codec"),
    Tool = e2e_util:build_path("Common/codec_roundtrip_tool"),
    Port = e2e_util:open_program(Tool, []),
    [round_trip(Port, Label, Term) || {Label, Term} <- terms()],
    [refused(Port, Label, Bytes) || {Label, Bytes} <- malformed()],
    old_pid_form(Port),
    port_close(Port),
    e2e_util:finish().

terms() ->
    Ref = make_ref(),
    [{"pid of a named node", self()},
     {"reference of a named node", Ref},
     {"request envelope", {{self(), Ref}, {decode_message, <<"body">>}}},
     {"atoms", [ok, 'true', '', 'with space', list_to_atom(lists:duplicate(255, $x))]},
     {"Latin-1 range atom", 'caf\x{e9}'},
     {"UTF-8 atoms", ['\x{65e5}\x{672c}', list_to_atom(lists:duplicate(255, 16#65e5))]},
     {"small integers", [0, 1, 255, 256, -1, 2147483647, -2147483648]},
     {"big integers", [2147483648, -2147483649, (1 bsl 63) - 1, -(1 bsl 63), (1 bsl 64) - 1]},
     {"nested tuples and lists", {a, [1, 2, {b, <<"c">>, [[], {}]}], {{{deep}}}}},
     {"deep nesting", lists:foldl(fun(_, Acc) -> {Acc} end, leaf, lists:seq(1, 120))},
     {"large tuple", list_to_tuple(lists:seq(1, 300))},
     {"binaries", [<<>>, <<1, 2, 3>>, binary:copy(<<"0123456789">>, 100000)]},
     {"strings", ["", "hello", lists:seq(0, 255), lists:duplicate(70000, $a)]},
     {"unicode list", [16#65e5, 16#672c]}].

malformed() ->
    [{"improper list", term_to_binary([a | b])},
     {"float", term_to_binary(1.5)},
     {"map", term_to_binary(#{a => 1})},
     {"too deep", term_to_binary(lists:foldl(fun(_, Acc) -> [Acc] end, x, lists:seq(1, 200)))},
     {"cut short", binary:part(term_to_binary({a, <<"abcdef">>}), 0, 10)},
     {"integer beyond 64 bits", term_to_binary(1 bsl 70)}].

exchange(Port, Bytes) ->
    port_command(Port, Bytes),
    receive
        {Port, {data, Reply}} -> Reply
    after 10000 -> timeout
    end.

round_trip(Port, Label, Term) ->
    Reply = exchange(Port, term_to_binary(Term)),
    e2e_util:check(Label, Term, catch binary_to_term(Reply)).

refused(Port, Label, Bytes) ->
    Reply = exchange(Port, Bytes),
    e2e_util:check_true(Label ++ " is refused",
                        case catch binary_to_term(Reply) of
                            {error, _Text} -> true;
                            Other -> Other
                        end).

%% Older nodes send PID_EXT with a one-byte creation; the answer keeps that form.
old_pid_form(Port) ->
    <<131, 88, Rest/binary>> = term_to_binary(self()),
    {Node, <<Id:32, Serial:32, _Creation:32>>} = split_atom(Rest),
    Old = <<131, 103, Node/binary, Id:32, Serial:32, 3:8>>,
    Reply = exchange(Port, Old),
    e2e_util:check("PID_EXT answered in its own form", {103, 3},
                   {binary:at(Reply, 1), binary:last(Reply)}),
    e2e_util:check("PID_EXT term", binary_to_term(Old), binary_to_term(Reply)).

split_atom(<<119, Len, Name:Len/binary, Rest/binary>>) -> {<<119, Len, Name/binary>>, Rest};
split_atom(<<100, Len:16, Name:Len/binary, Rest/binary>>) -> {<<100, Len:16, Name/binary>>, Rest}.
