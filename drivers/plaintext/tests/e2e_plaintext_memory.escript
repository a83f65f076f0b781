#!/usr/bin/env escript
%%! -hidden
%% plaintext_drv's peak memory through a real node, each measurement in a fresh node (this
%% script started again with "measure ..."), since a node's peak memory never goes down.
%% - "object_to_text" of an 8 MiB mail whose attached messages are chained 32 deep, each level
%%   with a small JSON part after its attached message: every level used to hold its copy of the
%%   content while the walk went down (+240 MB at depth 32); now the depth costs nothing beyond
%%   the level being loaded.
%% - "object_to_text" of a 261 KB mail with four gzip text attachments that inflate to 64 MiB each:
%%   it used to answer 256 MiB of text (+895 MB); now the text stops at max_text_bytes (16 MiB)
%%   and nothing is inflated past it.
-mode(compile).

-define(PAYLOAD, (8 bsl 20)).
-define(MAX_TEXT, 16777216).

main(["measure", "chain", Depth]) ->
    measure_chain(list_to_integer(Depth));
main(["measure", "text"]) ->
    measure_text();
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_plaintext_memory"),
    {ShallowPeak, _} = run_child(["chain", "1"]),
    {DeepPeak, Size} = run_child(["chain", "32"]),
    io:format("~b MiB mail: attached 1 deep: peak ~b MiB; 32 deep: peak ~b MiB above the start~n",
              [Size bsr 20, ShallowPeak bsr 20, DeepPeak bsr 20]),
    %% The node's allocators keep or return freed carriers as they see fit, and the MIME
    %% library keeps up to 32 MiB of released content blocks for reuse: one measurement moves by
    %% about an input's size.
    e2e_util:check_true("32 levels with siblings cost at most two inputs more than one",
                        DeepPeak =< ShallowPeak + 2 * Size),
    e2e_util:check_true("the node's peak within 4x the input and the block cache",
                        DeepPeak =< 4 * Size + (32 bsl 20)),
    {TextPeak, MailSize} = run_child(["text"]),
    io:format("~b KiB mail of gzip texts: peak ~b MiB above the start~n", [MailSize bsr 10, TextPeak bsr 20]),
    %% The inflated text, its copy as the message's text, the reply's text and its list form.
    e2e_util:check_true("the node's peak within a few times max_text_bytes", TextPeak =< 8 * ?MAX_TEXT),
    e2e_util:finish().

%% Runs this script in a fresh node; its checks count there, its peak comes back.
run_child(Args) ->
    Out = os:cmd(string:join(["escript", escript:script_name(), "measure" | Args], " ")),
    Label = string:join(Args, " "),
    case re:run(Out, "peak (\\d+) size (\\d+)\n.*0 failed", [dotall, {capture, all_but_first, list}]) of
        {match, [Peak, Size]} ->
            e2e_util:check_true(Label ++ " answered", true),
            {list_to_integer(Peak), list_to_integer(Size)};
        nomatch ->
            io:format("~s", [Out]),
            e2e_util:check(Label ++ " answered", ok, Out),
            {0, 0}
    end.

start_child(Name, Options) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start(Name),
    e2e_util:load_driver(e2e_util:build_path("drivers/plaintext/plaintext_drv.so")),
    e2e_util:open_driver("plaintext_drv", Options).

%% Sends Call and answers its reply, not yet decoded, and the node's peak memory above that
%% before it.
peak_of(P, Call) ->
    Request = term_to_binary({{self(), make_ref()}, Call}),
    erlang:garbage_collect(),
    Before = status_bytes("VmRSS"),
    port_command(P, Request),
    Reply = receive {P, {data, Data}} -> Data after 120000 -> <<>> end,
    {Reply, status_bytes("VmHWM") - Before}.

measure_chain(Depth) ->
    P = start_child("e2e_plaintext_memory_chain", ""),
    Mail = chain(Depth, ?PAYLOAD),
    {Reply, Peak} = peak_of(P, {object_to_text, {true, Mail, "message/rfc822", "", ""}}),
    {_, Body} = binary_to_term(Reply),
    %% Each attached message and its multipart count a level: 32 JSON parts within 64 levels.
    Jsons = lists:duplicate(min(Depth + 1, 32), "{\"a\": 1}"),
    e2e_util:check("the chain's texts", {ok, {ok, lists:flatten(lists:join("\r\n", ["top" | Jsons]))}}, Body),
    e2e_util:check("still serving", {ok, "x"}, e2e_util:call(P, {to_utf8, {<<"x">>, "utf-8", ""}})),
    io:format("peak ~b size ~b~n", [Peak, byte_size(Mail)]),
    e2e_util:finish().

measure_text() ->
    P = start_child("e2e_plaintext_memory_text", ""),
    Part = gzip_text(64),
    Mail = iolist_to_binary(
             ["Content-Type: multipart/mixed; boundary=b\r\n\r\n",
              "--b\r\nContent-Type: text/plain\r\n\r\nThe reports are attached.\r\n",
              [["--b\r\nContent-Type: text/plain; name=\"t", integer_to_list(I), ".txt\"\r\n"
                "Content-Disposition: attachment\r\nContent-Transfer-Encoding: gzip\r\n\r\n", Part, "\r\n"]
               || I <- lists:seq(1, 4)],
              "--b--\r\n"]),
    {Reply, Peak} = peak_of(P, {object_to_text, {true, Mail, "message/rfc822", "", ""}}),
    %% {{Pid, Ref}, {ok, {ok, Text}}}, read without decoding it: a text over 65535 bytes travels
    %% as a list of small integers, two bytes each, closed by the empty list.
    Size = byte_size(Reply),
    e2e_util:check_true("the reply holds max_text_bytes of text",
                        Size > 2 * ?MAX_TEXT andalso Size < 2 * ?MAX_TEXT + 256),
    e2e_util:check("the text is the attachment's, to its cut", <<97, $a, 97, $a, 106>>,
                   binary:part(Reply, Size - 5, 5)),
    e2e_util:check("still serving", {ok, "x"}, e2e_util:call(P, {to_utf8, {<<"x">>, "utf-8", ""}})),
    io:format("peak ~b size ~b~n", [Peak, byte_size(Mail)]),
    e2e_util:finish().

%% A gzip file of MiB mebibytes of text, made a mebibyte at a time.
gzip_text(MiB) ->
    Z = zlib:open(),
    ok = zlib:deflateInit(Z, best_compression, deflated, 31, 8, default),
    Chunk = binary:copy(<<"a">>, 1 bsl 20),
    Body = [zlib:deflate(Z, Chunk) || _ <- lists:seq(1, MiB)],
    Last = zlib:deflate(Z, <<>>, finish),
    zlib:close(Z),
    iolist_to_binary([Body, Last]).

%% VmRSS or VmHWM of this node in bytes.
status_bytes(Key) ->
    {ok, Status} = file:read_file("/proc/" ++ os:getpid() ++ "/status"),
    {match, [Kb]} = re:run(Status, Key ++ ":\\s+(\\d+) kB", [{capture, all_but_first, list}]),
    list_to_integer(Kb) * 1024.

%% Depth attached messages, each a multipart whose attached message is followed by a JSON part;
%% the deepest holds a binary attachment of Payload bytes, which no converter takes.
chain(Depth, Payload) ->
    Blob = [<<"Content-Type: application/octet-stream; name=\"blob.bin\"\r\n\r\n">>, binary:copy(<<"x">>, Payload)],
    iolist_to_binary(lists:foldl(fun(I, Inner) -> level(I, Inner) end, Blob, lists:seq(Depth, 0, -1))).

level(I, Inner) ->
    B = ["b", integer_to_list(I), "x"],
    Top = case I of 0 -> ["Content-Type: text/plain\r\n\r\ntop\r\n--", B, "\r\n"]; _ -> [] end,
    ["Content-Type: multipart/mixed; boundary=", B, "\r\n\r\n--", B, "\r\n", Top,
     "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n", Inner, "\r\n--", B, "\r\n",
     "Content-Type: application/json; name=\"a.json\"\r\n\r\n{\"a\": 1}\r\n--", B, "--\r\n"].
