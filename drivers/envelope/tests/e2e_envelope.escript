#!/usr/bin/env escript
%%! -hidden
%% envelope_drv in a real node: every command's main paths, argument and error texts, the
%% edge cases of the term forms, and hostile inputs that must leave the node answering.
%% CTest runs it with the default async pool and once with ERL_FLAGS="+A 8".
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_envelope"),
    e2e_util:load_driver(e2e_util:build_path("drivers/envelope/envelope_drv.so")),
    P = e2e_util:open_driver("envelope_drv"),
    Tmp = scratch_folder(),
    heads(P),
    header_commands(P),
    messages(P),
    addresses(P),
    small_commands(P),
    letters(P, Tmp),
    uploads(P, Tmp),
    digests(P, Tmp),
    bad_arguments(P),
    pipelined(P, 100),
    hostile(P, Tmp),
    limits(Tmp),
    logs_keep_no_credentials(Tmp),
    e2e_util:check("still serving", {ok}, e2e_util:call(P, {test_fn, "done"})),
    os:cmd("rm -rf " ++ Tmp),
    e2e_util:finish().

fixture(Name) -> e2e_util:source_path("drivers/envelope/tests/fixtures/" ++ Name).
read_fixture(Name) -> {ok, B} = file:read_file(fixture(Name)), B.

scratch_folder() ->
    Dir = string:trim(os:cmd("mktemp -d /tmp/e2e-envelope-XXXXXX")),
    ok = filelib:ensure_dir(Dir ++ "/x"),
    Dir.

table(P, Cases) ->
    [e2e_util:check(Label, Expected, e2e_util:call(P, Call)) || {Label, Expected, Call} <- Cases].

heads(P) ->
    Get = binary_to_list(read_fixture("http_get.head")),
    Reqmod = binary_to_list(read_fixture("icap_reqmod.head")),
    table(P, [
        {"absolute http target with port",
         {ok, {{http_request, 'GET', {absoluteURI, http, "www.example.com", 8080, "/a?b"}, {1, 1}}, 46}},
         {decode_request, Get}},
        {"icap request", {ok, {{icap_request, 'REQMOD', {absoluteURI, icap, "icap.example.net", 1344, "/x"}, {1, 0}}, 43}},
         {decode_request, Reqmod}},
        {"star", {ok, {{http_request, 'OPTIONS', {star}, {1, 0}}, 20}}, {decode_request, "OPTIONS * HTTP/1.0\r\n"}},
        {"https with port", {ok, {{http_request, 'GET', {absoluteURI, https, "h", 8443, "/"}, {1, 1}}, 30}},
         {decode_request, "GET https://h:8443/ HTTP/1.1\r\n"}},
        {"https default port", {ok, {{http_request, 'GET', {absoluteURI, https, "h", 443, "/"}, {1, 1}}, 25}},
         {decode_request, "GET https://h/ HTTP/1.1\r\n"}},
        {"ftp default port", {ok, {{http_request, 'GET', {absoluteURI, ftp, "h", 21, "/f"}, {1, 1}}, 24}},
         {decode_request, "GET ftp://h/f HTTP/1.1\r\n"}},
        {"upper-case scheme", {ok, {{http_request, 'GET', {absoluteURI, http, "h", 80, "/f"}, {1, 1}}, 25}},
         {decode_request, "GET HTTP://h/f HTTP/1.1\r\n"}},
        {"https without path", {ok, {{http_request, 'GET', {absoluteURI, https, "h", 443, "/"}, {1, 1}}, 24}},
         {decode_request, "GET https://h HTTP/1.1\r\n"}},
        {"port 0 is the default", {ok, {{http_request, 'GET', {absoluteURI, http, "h", 80, "/a"}, {1, 1}}, 27}},
         {decode_request, "GET http://h:0/a HTTP/1.1\r\n"}},
        {"other scheme", {ok, {{http_request, 'GET', {scheme, "mailto", "x"}, {1, 1}}, 23}},
         {decode_request, "GET mailto:x HTTP/1.1\r\n"}},
        {"plain string target", {ok, {{http_request, 'GET', {string, "index.html"}, {1, 1}}, 25}},
         {decode_request, "GET index.html HTTP/1.1\r\n"}},
        {"no version is 0.9", {ok, {{http_request, 'GET', {abs_path, "/x"}, {0, 9}}, 8}},
         {decode_request, "GET /x\r\n"}},
        {"LF alone ends the line", {ok, {{http_request, 'PUT', {abs_path, "/x"}, {1, 1}}, 16}},
         {decode_request, "PUT /x HTTP/1.1\nHost: h\n"}},
        {"registered WebDAV method is an atom", {ok, {{http_request, 'PROPFIND', {abs_path, "/d"}, {1, 1}}, 22}},
         {decode_request, "PROPFIND /d HTTP/1.1\r\n"}},
        {"PATCH is an atom", {ok, {{http_request, 'PATCH', {abs_path, "/d"}, {1, 1}}, 19}},
         {decode_request, "PATCH /d HTTP/1.1\r\n"}},
        {"unknown method is a string", {ok, {{http_request, "FOO", {abs_path, "/x"}, {1, 0}}, 17}},
         {decode_request, "FOO /x HTTP/1.0\r\n"}},
        {"lower-case method is a string", {ok, {{http_request, "get", {abs_path, "/x"}, {1, 0}}, 17}},
         {decode_request, "get /x HTTP/1.0\r\n"}},
        {"request without LF", {error, incomplete, "Incomplete data"}, {decode_request, "GET / HTTP/1.1"}},
        {"status line to decode_request", {error, error, "Can't parse request: HTTP/1.1 200 OK\r\n"},
         {decode_request, "HTTP/1.1 200 OK\r\n"}},
        {"bad version", {error, error, "Can't parse request: GET / HTTP/1\r\n"}, {decode_request, "GET / HTTP/1\r\n"}},
        {"response", {ok, {{http_response, {1, 1}, 404, "Not Found"}, 24}},
         {decode_response, binary_to_list(read_fixture("http_404.head"))}},
        {"icap response", {ok, {{icap_response, {1, 0}, 204, "No Content"}, 25}},
         {decode_response, binary_to_list(read_fixture("icap_204.head"))}},
        {"icy response", {ok, {{icy_response, {0, 0}, 200, "OK"}, 12}},
         {decode_response, binary_to_list(read_fixture("icy_ok.head"))}},
        {"status without reason", {ok, {{http_response, {1, 1}, 200, ""}, 14}}, {decode_response, "HTTP/1.1 200\r\n"}},
        {"request line to decode_response", {error, error, "Can't parse response GET / HTTP/1.1\r\n"},
         {decode_response, "GET / HTTP/1.1\r\n"}},
        {"ICY without blank", {error, error, "Can't parse response ICY200 OK\r\n"}, {decode_response, "ICY200 OK\r\n"}},
        {"response without LF", {error, incomplete, "Incomplete data"}, {decode_response, "HTTP/1.1 200 OK"}},
        {"head as binary", {ok, {{http_response, {1, 0}, 302, "Found"}, 20}},
         {decode_response, <<"HTTP/1.0 302 Found\r\n\r\n">>}}]).

header_commands(P) ->
    table(P, [
        {"decode_header: atom and string names, charset and parameters",
         {ok, {[{'Content-Type', "text/html", "", [{"charset", "utf-8"}]}, {"X-Custom", "a"}], 55}},
         {decode_header, "content-type: text/html; charset=utf-8\r\nX-Custom: a\r\n\r\nbody"}},
        {"decode_header: encoded word keeps its charset",
         {ok, {[{'Subject', binary_to_list(<<"Привет"/utf8>>), "utf-8"}], 41}},
         {decode_header, "Subject: =?utf-8?B?0J/RgNC40LLQtdGC?=\r\n\r\n"}},
        {"decode_header: DATE is an atom, Message-ID a string",
         {ok, {[{'Date', "x"}, {"Message-Id", "<a@b>"}], 30}},
         {decode_header, "DATE: x\r\nMessage-ID: <a@b>\r\n\r\n"}},
        {"decode_header: no empty line", {error, error, "Can't parse mime header"},
         {decode_header, "Subject: x\r\nFrom: a@b"}},
        {"encode_header: a later field of the same name replaces",
         {ok, "Subject: b\r\n\r\n"}, {encode_header, [{"Subject", "a"}, {'Subject', "b"}]}},
        {"encode_header: parameters and charset",
         {ok, "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\nX-A: 1%s\r\n\r\n"},
         {encode_header, [{'Content-Type', "text/plain", "", [{"charset", "utf-8"}]}, {<<"X-A">>, <<"1%s">>}]}},
        {"encode_header: the empty list is no field list",
         {error, badarg, "Bad arg(s) - Bad parameter: p1(PSt6vectorIN5boost10shared_ptrI10CMimeFieldEESaIS3_EE)"},
         {encode_header, []}}]).

messages(P) ->
    Multi = read_fixture("letter_multipart.eml"),
    table(P, [
        {"request line taken into Http- fields",
         {ok, {[{'Host', "x"}, {"Http-Uri", "/a b"}, {"Http-Method", "GET"}, {"Http-Version", "HTTP/1.1"}], <<>>}},
         {decode_message, <<"GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\n">>}},
        {"status line taken into Http- fields",
         {ok, {[{'Content-Type', "text/plain"}, {"Http-Uri", ""}, {"Http-Method", "Response"},
                {"Http-Version", "HTTP/1.1"}], <<"hi">>}},
         {decode_message, <<"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhi">>}},
        {"CONNECT is no request line: the data is all message", {ok, {[{"Connect H", "443 HTTP/1.1"}, {'Host', "x"}], <<>>}},
         {decode_message, <<"CONNECT h:443 HTTP/1.1\r\nHost: x\r\n\r\n">>}},
        {"lower-case method: no Http- fields", {ok, {[{"", "get /x HTTP/1.1"}, {'Host', "x"}], <<>>}},
         {decode_message, <<"get /x HTTP/1.1\r\nHost: x\r\n\r\n">>}},
        {"nested multiparts and decoded content",
         {ok, {[{'From', "<alice@example.com>"}, {'To', "<bob@example.org>"}, {'Subject', "Report"},
                {'Content-Type', "multipart/mixed", "", [{"boundary", "outer"}]}],
               <<>>,
               [{[{'Content-Type', "multipart/alternative", "", [{"boundary", "inner"}]}], <<>>,
                 [{[{'Content-Type', "text/plain", "", [{"charset", "us-ascii"}]}], <<"See the report.">>},
                  {[{'Content-Type', "text/html", "", [{"charset", "us-ascii"}]}], <<"<p>See the report.</p>">>}]},
                {[{'Content-Type', "application/pdf", "", [{"name", "report.pdf"}]},
                  {"Content-Disposition", "attachment", "", [{"filename", "report.pdf"}]},
                  {"Content-Transfer-Encoding", "base64"}],
                 <<"%PDF-1.4 tiny">>}]}},
         {decode_message, Multi}},
        {"a multipart attachment keeps its parts",
         {ok, {[{'Content-Type', "multipart/mixed", "", [{"boundary", "o"}]}], <<>>,
               [{[{'Content-Type', "multipart/mixed", "", [{"boundary", "i"}]},
                  {"Content-Disposition", "attachment", "", [{"filename", "inner.eml"}]}], <<>>,
                 [{[{'Content-Type', "text/plain"}], <<"inner">>}]}]}},
         {decode_message, <<"Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
                            "Content-Type: multipart/mixed; boundary=i\r\n"
                            "Content-Disposition: attachment; filename=inner.eml\r\n\r\n"
                            "--i\r\nContent-Type: text/plain\r\n\r\ninner\r\n--i--\r\n--o--\r\n">>}},
        {"multipart without parts has the empty part list",
         {ok, {[{'Content-Type', "multipart/mixed", "", [{"boundary", "b"}]}], <<>>, [[]]}},
         {decode_message, <<"Content-Type: multipart/mixed; boundary=b\r\n\r\n--b--\r\n">>}},
        {"no CR LF anywhere", {error, error, "Can't parse mime message"}, {decode_message, <<"Subject: x\n\nbody">>}},
        {"empty message", {error, error, "Can't parse mime message"}, {decode_message, <<>>}},
        {"to_array: multipart map gives no element", {ok, [[]]},
         {to_array, {[{"Content-Type", "multipart/mixed; boundary=b"}], <<"--b\r\n\r\nx\r\n--b--\r\n">>}}},
        {"to_array: the content never reaches the result", {ok, [{[{'Content-Type', "text/plain"}], <<>>}]},
         {to_array, {[{"Content-Type", "text/plain"}], <<"abc">>}}},
        {"to_array: original file name", {ok, [{[{'Content-Type', "application/pdf", "", [{"name", "a.pdf"}]},
                                                 {"Originalfilename", "a.pdf", "UTF-8"}], <<>>}]},
         {to_array, {[{"Content-Type", "application/pdf; name=\"a.pdf\""}], <<>>}}},
        {"to_array: empty map", {ok, [{[[]], <<>>}]}, {to_array, {[], <<>>}}}]).

addresses(P) ->
    table(P, [
        {"parse_email", {ok, {"Joe Q", "joe", "example.com"}}, {parse_email, "\"Joe Q\" <joe@example.com>"}},
        {"parse_email bare", {ok, {"", "a", "b.example"}}, {parse_email, <<"a@b.example">>}},
        {"parse_email failure", {error, error, "Can't parse email: not an address"}, {parse_email, "not an address"}},
        {"rfc5321_parse", {ok, {"joe", "example.com"}}, {rfc5321_parse, "<joe@example.com>"}},
        {"rfc5321_parse failure", {error, error, "Can't parse mailbox: not an address"},
         {rfc5321_parse, "not an address"}}]).

small_commands(P) ->
    table(P, [
        {"extract_filename from Content-Type", {ok, "document.png"}, {extract_filename, [{"Content-Type", "image/png"}]}},
        {"extract_filename of no fields", {ok, "document.plain"}, {extract_filename, []}},
        {"extract_filename from the disposition", {ok, "r.pdf"},
         {extract_filename, [{"Content-Disposition", "attachment; filename=\"r.pdf\""},
                             {"Content-Type", "application/pdf; name=\"other.pdf\""}]}},
        {"extract base64", {ok, <<"hello">>}, {extract, {<<"aGVsbG8=">>, "base64"}}},
        {"extract quoted-printable", {ok, <<"a=b">>}, {extract, {<<"a=3Db">>, "quoted-printable"}}},
        {"extract unknown encoding", {ok, <<"abc">>}, {extract, {<<"abc">>, "nonsense"}}},
        {"extract no encoding", {ok, <<"abc">>}, {extract, {<<"abc">>, ""}}},
        {"extract nothing", {ok, <<>>}, {extract, {<<>>, "base64"}}},
        {"extract gzip", {ok, <<"zipped text">>}, {extract, {zlib:gzip(<<"zipped text">>), "gzip"}}},
        {"test_fn", {ok}, {test_fn, "hello %s %n"}},
        {"unknown command", {error, notfound, "cmd: decode_everything - Unregistered function"}, {decode_everything, "x"}}]).

letters(P, Tmp) ->
    Empty = Tmp ++ "/empty.eml",
    ok = file:write_file(Empty, <<>>),
    Summary = fun(Subject, Size, From, List, To, Cc, Parts) ->
        {ok, [{uid, 0}, {folder_uid, 0}, {subject, Subject}, {received_date, ""}, {date, ""}, {size, Size},
              {from, From}, {sender, "<>"}, {mailing_list, List}, {to, To}, {cc, Cc}, {bcc, ""}, {reply_to, ""},
              {flags, ""}, {priority, ""}, {body_parts, Parts}, {attachments, [[]]}, {thread_parent_letter, 0}]}
    end,
    table(P, [
        {"letter summary",
         Summary(binary_to_list(<<"Привет hello"/utf8>>), 316, "\"Alice Example\" <alice@example.com>",
                 "<team.example.com>", "\"Bob\" <bob@example.org>, <carol@example.net>", "<dave@example.com>",
                 [{{body, "Hello Bob.\r\n"}, {body_format, "plain"}}]),
         {get_letter_info, fixture("letter_plain.eml")}},
        {"alternative keeps the html text",
         Summary("Report", 552, "<alice@example.com>", "", "<bob@example.org>", "",
                 [{{body, "<p>See the report.</p>"}, {body_format, "html"}}]),
         {get_letter_info, fixture("letter_multipart.eml")}},
        {"only Subject and From",
         Summary("Only two", 54, "<solo@example.com>", "", "", "", [{{body, "Body.\r\n"}, {body_format, "plain"}}]),
         {get_letter_info, fixture("letter_subject_from.eml")}},
        {"empty file gives the empty summary",
         {ok, [{uid, 0}, {folder_uid, 0}, {subject, ""}, {received_date, ""}, {date, ""}, {size, 0}, {from, ""},
               {sender, ""}, {mailing_list, ""}, {to, ""}, {cc, ""}, {bcc, ""}, {reply_to, ""}, {flags, ""},
               {priority, ""}, {body_parts, [[]]}, {attachments, [[]]}, {thread_parent_letter, 0}]},
         {get_letter_info, Empty}},
        {"missing letter", {error, error, "Can't parse letter: " ++ Tmp ++ "/none.eml"},
         {get_letter_info, Tmp ++ "/none.eml"}},
        {"folder is no letter", {error, error, "Can't parse letter: " ++ Tmp}, {get_letter_info, Tmp}},
        {"decode_header_file",
         {ok, [{'Subject', "Only two"}, {'From', "<solo@example.com>"}]},
         {decode_header_file, fixture("letter_subject_from.eml")}},
        {"decode_header_file without the empty line", {error, error, "Can't parse mime header"},
         {decode_header_file, fixture("header_noend.eml")}},
        {"decode_header_file of an empty file", {error, error, "Can't parse mime header"},
         {decode_header_file, Empty}},
        {"decode_header_file of a missing file", {error, error, "Can't parse mime header"},
         {decode_header_file, Tmp ++ "/none.eml"}}]).

uploads(P, Tmp) ->
    Form = fixture("upload_form.mime"),
    Payload = binary:copy(list_to_binary(lists:seq(0, 255)), 4),
    Out = Tmp ++ "/out/",
    ok = filelib:ensure_dir(Out),
    e2e_util:check("extract_file", {ok, {"application/octet-stream", "x.bin", "mime_upload_form.mime", 1024}},
                   e2e_util:call(P, {extract_file, {Form, Out}})),
    e2e_util:check("extracted bytes", {ok, Payload}, file:read_file(Out ++ "mime_upload_form.mime")),
    e2e_util:check("folder without separator",
                   {ok, {"application/octet-stream", "x.bin", "mime_upload_form.mime", 1024}},
                   e2e_util:call(P, {extract_file, {Form, Tmp ++ "/side"}})),
    e2e_util:check("written beside the folder", {ok, Payload}, file:read_file(Tmp ++ "/sidemime_upload_form.mime")),
    {ok, Cwd} = file:get_cwd(),
    ok = file:set_cwd(filename:dirname(Form)),
    e2e_util:check("source path without separator",
                   {ok, {"application/octet-stream", "x.bin", "mime_upload_form.mime", 1024}},
                   e2e_util:call(P, {extract_file, {"upload_form.mime", Out}})),
    ok = file:set_cwd(Cwd),
    Links = Tmp ++ "/links/",
    ok = filelib:ensure_dir(Links),
    ok = file:write_file(Tmp ++ "/victim", <<"keep">>),
    ok = file:make_symlink(Tmp ++ "/victim", Links ++ "mime_upload_form.mime"),
    e2e_util:call(P, {extract_file, {Form, Links}}),
    e2e_util:check("a link at the destination is replaced", {ok, <<"keep">>}, file:read_file(Tmp ++ "/victim")),
    {ok, Stored} = file:read_link_info(Links ++ "mime_upload_form.mime"),
    e2e_util:check("the destination is a plain file", regular, element(3, Stored)),  % #file_info.type
    Missing = Tmp ++ "/no/such/",
    table(P, [
        {"unwritable destination", {error, error, "Can't write file: " ++ Missing ++ "mime_upload_form.mime"},
         {extract_file, {Form, Missing}}},
        {"data part nested deeper", {error, error, "Can't parse mime file"},
         {extract_file, {fixture("upload_nested.mime"), Out}}},
        {"no part named data", {error, error, "Can't parse mime file"},
         {extract_file, {fixture("letter_multipart.eml"), Out}}},
        {"missing source", {error, error, "Can't parse mime file"}, {extract_file, {Tmp ++ "/none", Out}}}]),
    e2e_util:check("nothing left after failures", {ok, ["mime_upload_form.mime"]}, file:list_dir(Out)).

digests(P, Tmp) ->
    Plain = read_fixture("letter_plain.eml"),
    table(P, [
        {"tiger of no bytes", {ok, "GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y"}, {tiger_hash, <<>>}},
        {"tiger of abc", {ok, "FKVRJBHIYFMPFP5YYX7UDNL2KJISSEY4SV5V7EY"}, {tiger_hash, <<"abc">>}},
        {"tiger of a file equals that of its bytes", e2e_util:call(P, {tiger_hash, Plain}),
         {tiger_hash_file, fixture("letter_plain.eml")}},
        {"tiger of an empty file", {ok, "GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y"}, {tiger_hash_file, Tmp ++ "/empty.eml"}},
        {"tiger of a missing file", {error, error, "Can't open file: " ++ Tmp ++ "/none"},
         {tiger_hash_file, Tmp ++ "/none"}}]).

bad_arguments(P) ->
    Str = "PNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    Map = "PSt3mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_St4lessIS5_ESaISt4pairIKS5_S5_EEE",
    Fields = "PSt6vectorIN5boost10shared_ptrI10CMimeFieldEESaIS3_EE",
    table(P, [
        {"decode_request of an integer", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ++ Str ++ ")"},
         {decode_request, 42}},
        {"decode_message of a string", {error, badarg, "Bad arg(s) - Bad parameter: p1(P13binary_buffer)"},
         {decode_message, "Subject: x\r\n\r\n"}},
        {"tiger_hash of a string", {error, badarg, "Bad arg(s) - Bad parameter: p1(P13binary_buffer)"},
         {tiger_hash, "abc"}},
        {"encode_header with an integer name", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ++ Fields ++ ")"},
         {encode_header, [{1, "a"}]}},
        {"encode_header with a field of one item", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ++ Fields ++ ")"},
         {encode_header, [{"Subject"}]}},
        {"extract_filename of an integer", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ++ Map ++ ")"},
         {extract_filename, 5}},
        {"extract_file of one argument", {error, badarg, "Bad arg(s) - tuple"}, {extract_file, "x"}},
        {"to_array with a text content", {error, badarg, "Bad arg(s) - Bad parameter: p2(P13binary_buffer)"},
         {to_array, {[{"a", "b"}], "text"}}},
        {"extract without encoding", {error, badarg, "Bad arg(s) - Bad parameter: p2(" ++ Str ++ ")"},
         {extract, {<<"x">>}}},
        {"test_fn of a tuple", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ++ Str ++ ")"}, {test_fn, {1}}}]).

%% Replies come back in any order; each must name its own caller.
pipelined(P, N) ->
    Calls = [case I rem 4 of
                 0 -> {{decode_request, "GET /" ++ integer_to_list(I) ++ " HTTP/1.1\r\n"},
                       {ok, {{http_request, 'GET', {abs_path, "/" ++ integer_to_list(I)}, {1, 1}},
                             length("GET /" ++ integer_to_list(I) ++ " HTTP/1.1\r\n")}}};
                 1 -> {{tiger_hash, <<>>}, {ok, "GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y"}};
                 2 -> {{decode_header, "X: " ++ integer_to_list(I) ++ "\r\n\r\n"},
                       {ok, {[{"X", integer_to_list(I)}], length("X: " ++ integer_to_list(I) ++ "\r\n\r\n")}}};
                 3 -> {{extract, {<<"aGVsbG8=">>, "base64"}}, {ok, <<"hello">>}}
             end || I <- lists:seq(1, N)],
    Refs = [{e2e_util:send_request(P, Call), Want} || {Call, Want} <- Calls],
    Got = [receive_reply(P, Ref) || {Ref, _} <- Refs],
    e2e_util:check("pipelined requests answered", [W || {_, W} <- Refs], Got).

receive_reply(P, Ref) ->
    Self = self(),
    receive
        {P, {data, Data}} ->
            case binary_to_term(Data) of
                {{Self, Ref}, Body} -> Body;
                _ -> self() ! {P, {data, Data}}, receive_reply(P, Ref)
            end
    after 10000 -> timeout
    end.

nested_multipart(Levels) ->
    B = fun(I) -> ["b", integer_to_list(I), "x"] end,
    Open = [["Content-Type: multipart/mixed; boundary=", B(I), "\r\n\r\n--", B(I), "\r\n"] || I <- lists:seq(1, Levels)],
    Close = [["\r\n--", B(I), "--"] || I <- lists:seq(Levels, 1, -1)],
    iolist_to_binary([Open, "Content-Type: text/plain\r\n\r\nleaf", Close, "\r\n"]).

%% Depth of {Header, Content, Parts} nesting along the first parts.
body_depth({_, _, [First | _]}) when is_tuple(First) -> 1 + body_depth(First);
body_depth(_) -> 1.

gzip_bomb(MiB) ->
    Z = zlib:open(),
    ok = zlib:deflateInit(Z, best_compression, deflated, 31, 8, default),
    Zeros = <<0:(8 * 1048576)>>,
    Body = [zlib:deflate(Z, Zeros) || _ <- lists:seq(1, MiB)],
    Last = zlib:deflate(Z, <<>>, finish),
    zlib:close(Z),
    iolist_to_binary([Body, Last]).

hostile(P, Tmp) ->
    Deep = e2e_util:call(P, {decode_message, nested_multipart(5000)}, 60000),
    e2e_util:check("5000 nested multiparts stop at the nesting cap", 65, body_depth(element(2, Deep))),
    Comments = lists:duplicate(100000, $() ++ "a@b.example" ++ lists:duplicate(100000, $)),
    e2e_util:check("deep comments in an address", {error, error, "Can't parse email: " ++ Comments},
                   e2e_util:call(P, {parse_email, Comments}, 60000)),
    e2e_util:check("deep comments in a path", {error, error, "Can't parse mailbox: " ++ Comments},
                   e2e_util:call(P, {rfc5321_parse, Comments}, 60000)),
    Method = lists:duplicate(70000, $A),
    Line = Method ++ " / HTTP/1.1\r\n",
    e2e_util:check("70000-byte method", {error, error, "Can't parse request: " ++ Line},
                   e2e_util:call(P, {decode_request, Line})),
    Long = lists:duplicate(256, $M) ++ " / HTTP/1.1\r\n",
    e2e_util:check("256-byte method", {error, error, "Can't parse request: " ++ Long}, e2e_util:call(P, {decode_request, Long})),
    Longest = lists:duplicate(255, $M),
    e2e_util:check("255-byte method", {ok, {{http_request, Longest, {abs_path, "/"}, {1, 1}}, 268}},
                   e2e_util:call(P, {decode_request, Longest ++ " / HTTP/1.1\r\n"})),
    Fifo = Tmp ++ "/fifo",
    "" = os:cmd("mkfifo " ++ Fifo),
    table(P, [
        {"FIFO to tiger_hash_file", {error, error, "Can't open file: " ++ Fifo}, {tiger_hash_file, Fifo}},
        {"FIFO to decode_header_file", {error, error, "Can't parse mime header"}, {decode_header_file, Fifo}},
        {"FIFO to get_letter_info", {error, error, "Can't parse letter: " ++ Fifo}, {get_letter_info, Fifo}},
        {"FIFO to extract_file", {error, error, "Can't parse mime file"}, {extract_file, {Fifo, Tmp ++ "/"}}}]),
    e2e_util:check("node answers after hostile input", {ok}, e2e_util:call(P, {test_fn, "alive"})).

%% The limits come from the open string of the port opened last and hold for the whole node.
limits(Tmp) ->
    Q = e2e_util:open_driver("envelope_drv", "max_inflated=1048576 max_nesting=100"),
    Bomb = gzip_bomb(512),
    {ok, Inflated} = e2e_util:call(Q, {extract, {Bomb, "gzip"}}, 60000),
    e2e_util:check_true("gzip bomb stops at max_inflated", byte_size(Inflated) =< 1048576),
    Deep = e2e_util:call(Q, {decode_message, nested_multipart(150)}, 60000),
    e2e_util:check("nesting at the ceiling on an async stack", 101, body_depth(element(2, Deep))),
    Over = e2e_util:open_driver("envelope_drv", "max_nesting=100000"),
    OverDeep = e2e_util:call(Over, {decode_message, nested_multipart(150)}, 60000),
    e2e_util:check("a larger max_nesting is lowered to the ceiling", 101, body_depth(element(2, OverDeep))),
    port_close(Over),
    Many = iolist_to_binary(["Content-Type: multipart/mixed; boundary=b\r\n\r\n",
                             [["--b\r\n\r\npart", integer_to_list(I), "\r\n"] || I <- lists:seq(1, 10)], "--b--\r\n"]),
    port_close(Q),
    S = e2e_util:open_driver("envelope_drv", "log=off max_parts=3"),
    {ok, {_, _, Parts}} = e2e_util:call(S, {decode_message, Many}),
    e2e_util:check("max_parts", 3, length(Parts)),
    port_close(S),
    R = e2e_util:open_driver("envelope_drv"),
    {ok, {_, _, AllParts}} = e2e_util:call(R, {decode_message, Many}),
    e2e_util:check("defaults again from the next open", 10, length(AllParts)),
    port_close(R),
    os:cmd("rm -f " ++ Tmp ++ "/fifo").

%% A failing message is logged by its length and first bytes, credential values hidden.
logs_keep_no_credentials(Tmp) ->
    Logs = Tmp ++ "/logs",
    ok = file:make_dir(Logs),
    L = e2e_util:open_driver("envelope_drv", "log=on level=debug path=" ++ Logs),
    Secret = <<"GET / HTTP/1.1\nAuthorization: Basic c2VjcmV0\nCookie: sid=hidden\n\n">>,
    e2e_util:check("refused message", {error, error, "Can't parse mime message"},
                   e2e_util:call(L, {decode_message, Secret})),
    e2e_util:check("refused header", {error, error, "Can't parse mime header"},
                   e2e_util:call(L, {decode_header, "Proxy-Authorization: Basic c2VjcmV0"})),
    port_close(L),
    Quiet = e2e_util:open_driver("envelope_drv"),  % the logger is the node's: switch it off again
    port_close(Quiet),
    Text = iolist_to_binary([element(2, file:read_file(filename:join(Logs, F))) || F <- element(2, file:list_dir(Logs))]),
    e2e_util:check("log names the lengths", true,
                   binary:match(Text, <<"(65 bytes)">>) =/= nomatch andalso binary:match(Text, <<"(35 bytes)">>) =/= nomatch),
    e2e_util:check("log hides credential values", {nomatch, nomatch, true},
                   {binary:match(Text, <<"c2VjcmV0">>), binary:match(Text, <<"hidden">>),
                    binary:match(Text, <<"Authorization: ***">>) =/= nomatch}).
