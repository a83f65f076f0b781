#!/usr/bin/env escript
%% -*- coding: utf-8 -*-
%%! -hidden
%% plaintext_drv in a real node: every command's main paths, argument and error texts, the edge
%% cases of the converters, 400 pipelined mixed requests, the depth setting, hostile inputs that
%% must leave the node answering, and "stop" ending a node of its own.
%% CTest runs it with the default async pool and once with ERL_FLAGS="+A 8".
-mode(compile).

-define(STR, "PNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE").

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_plaintext"),
    e2e_util:load_driver(driver_path()),
    P = e2e_util:open_driver("plaintext_drv"),
    commands_and_arguments(P),
    html(P),
    rtf(P),
    to_utf8(P),
    convert_encoding(P),
    objects(P),
    fixtures(P),
    pipelined(P, 400),
    depth_setting(P),
    text_bound(P),
    short_inputs(P),
    hostile(P),
    logs_show_excerpts(),
    e2e_util:check("still serving", {ok, "alive"}, call(P, {to_utf8, {<<"alive">>, "utf-8", ""}})),
    stop_ends_the_node(),
    e2e_util:finish().

driver_path() -> e2e_util:build_path("drivers/plaintext/plaintext_drv.so").

table(P, Cases) ->
    [e2e_util:check(Label, Expected, call(P, Call)) || {Label, Expected, Call} <- Cases].

%% A loaded machine may stall a request for seconds; a minute means it is lost.
call(P, Call) -> e2e_util:call(P, Call, 60000).

%% The bytes of UTF-8 text as the driver answers them: a string of bytes.
s(Utf8) -> binary_to_list(unicode:characters_to_binary(Utf8)).

%% Cyrillic text in Windows-1251 (А-я, Ё, ё; ASCII as it is).
cp1251(Text) ->
    << <<(cp1251_byte(C))>> || C <- unicode:characters_to_list(Text) >>.
cp1251_byte(C) when C >= 16#410, C =< 16#44F -> C - 16#410 + 16#C0;
cp1251_byte(16#401) -> 16#A8;
cp1251_byte(16#451) -> 16#B8;
cp1251_byte(C) when C < 128 -> C.

russian() ->
    "Каждое утро старый рыбак спускался к гавани, проверял свои сети и разговаривал с другими "
    "мужчинами о погоде, о цене рыбы и о новостях из города. Жизнь в маленьком посёлке текла "
    "медленно, но никто не жаловался на скуку, потому что работы хватало всем.".

commands_and_arguments(P) ->
    table(P, [
        {"start answers ok", {ok}, {start, "anything"}},
        {"start as a list call", {ok}, [start, <<>>]},
        {"command as a string and a binary", {ok, "abc"}, {"to_utf8", [<<"abc">>, <<"utf-8">>, ""]}},
        {"command as a binary", {ok, true}, {<<"can_convert_to_text">>, "message/rfc822"}},
        {"unregistered", {error, notfound, "cmd: no_such - Unregistered function"}, {no_such, "x"}},
        {"three arguments not in a tuple", {error, badarg, "Bad arg(s) - tuple"}, {html_to_text, <<"x">>}},
        {"missing third argument", {error, badarg, "Bad arg(s) - Bad parameter: p3(" ?STR ")"},
         {html_to_text, {<<"x">>, ""}}},
        {"document not a text", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ?STR ")"}, {rtf_to_text, {1, "", ""}}},
        {"start without its argument", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ?STR ")"}, {start}},
        {"object not a binary", {error, badarg, "Bad arg(s) - Bad parameter: p2(P13binary_buffer)"},
         {object_to_text, {true, "text", "text/plain", "", ""}}},
        {"flag not an atom", {error, badarg, "Bad arg(s) - Bad parameter: p1(Pb)"},
         {object_to_text, {"true", <<"x">>, "text/plain", "", ""}}},
        {"content type not a text", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ?STR ")"},
         {can_convert_to_text, 5}},
        {"file path not a text", {error, badarg, "Bad arg(s) - Bad parameter: p1(" ?STR ")"}, {file_to_text, {1, "x"}}},
        {"can_convert: message in any case, parameters ignored", {ok, true}, {can_convert_to_text, "Message/RFC822; x=1"}},
        {"can_convert: text/plain has no processor", {ok, false}, {can_convert_to_text, "text/plain"}},
        {"file_to_text: no processor", {ok, notfound}, {file_to_text, {"/etc/hostname", "text/plain"}}},
        {"file_to_text: path as a binary", {ok, notfound}, {file_to_text, {<<"/nonexistent">>, <<"application/pdf">>}}}]).

html(P) ->
    Page = iolist_to_binary([
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
        "<style>p { color: red }</STYLE><script>var x = 1;</script></head><body><p>",
        cp1251("Привет, мир &amp; всё"), " <a href=\"http://example.com/a?b=1\">", cp1251("ссылка"),
        "</a><br>&eacute;t&#233; &euro;<td>a</td><td>b</td></body></html>"]),
    table(P, [
        {"html: empty", {ok, ""}, {html_to_text, {<<>>, "", ""}}},
        {"html: declared cp1251, link, entities, skipped style and script",
         {ok, s("\r\nПривет, мир &всё  http://example.com/a?b=1 ссылка\r\nétéab")}, {html_to_text, {Page, "", ""}}},
        {"html: the argument wins over the declaration", {ok, s("\r\nПривет")},
         {html_to_text, {<<"<meta charset=koi8-r><p>", (cp1251("Привет"))/binary>>, "cp1251", ""}}},
        {"html: undeclared cp1251 is detected", {ok, s(russian())}, {html_to_text, {cp1251(russian()), "", ""}}},
        {"html: a bogus declaration yields to the default", {ok, s("Привет")},
         {html_to_text, {<<"<meta charset=x-bogus>", (cp1251("Привет"))/binary>>, "", "windows-1251"}}},
        {"html: a bogus argument yields to detection", {ok, s(russian())},
         {html_to_text, {cp1251(russian()), "x-bogus", ""}}},
        {"html: 7-bit without declaration", {ok, "plain text"}, {html_to_text, {<<"<b>plain</b> text">>, "", ""}}},
        {"html: us-ascii argument", {ok, "plain"}, {html_to_text, {<<"plain">>, "us-ascii", ""}}},
        {"html: NUL bytes are dropped, not the end", {ok, "abc\r\nd"},
         {html_to_text, {<<"a", 0, "b", 0, "c<br>d">>, "utf-8", ""}}},
        {"html: upper-case tags and links are dropped", {ok, "go"},
         {html_to_text, {<<"<A HREF=\"http://x.org/\">go</A>">>, "utf-8", ""}}},
        {"html: upper-case STYLE passes through", {ok, "p{}after"},
         {html_to_text, {<<"<STYLE>p{}</STYLE>after">>, "utf-8", ""}}},
        {"html: iframe contents skipped, link taken", {ok, " http://i.org/ after"},
         {html_to_text, {<<"<iframe src=http://i.org/>inner</iframe>after">>, "utf-8", ""}}},
        {"html: mailto and relative links give nothing", {ok, "ab"},
         {html_to_text, {<<"<a href=\"mailto:x@y\">a</a><a href=/rel>b</a>">>, "utf-8", ""}}},
        {"html: nothing decodable", {ok, ""}, {html_to_text, {<<0, "abc">>, "x-bogus", "x-bogus"}}},
        {"html: charset = utf-8 (blank) decodes with the default", {ok, s("charset = utf-8\r\nПривет")},
         {html_to_text, {<<"charset = utf-8<br>", (cp1251("Привет"))/binary>>, "", "cp1251"}}}]).

rtf(P) ->
    Letter = iolist_to_binary([
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
        "{\\*\\generator Writer;}{\\info{\\title Hidden}}\\pard ",
        hex(cp1251("Уважаемый коллега")), ",\\par ", hex(cp1251("спасибо")), "\\tab\\ldblquote x\\rdblquote }"]),
    Deep = iolist_to_binary(["{\\rtf1\\ansicpg1252 x", lists:duplicate(2000, "{y"), "}"]),
    table(P, [
        {"rtf: empty", {ok, ""}, {rtf_to_text, {<<>>, "", ""}}},
        {"rtf: a cp1251 letter", {ok, s("\nУважаемый коллега,\nспасибо\t\"x\"")}, {rtf_to_text, {Letter, "", ""}}},
        {"rtf: no ansicpg decodes as CP1252", {ok, s("été")}, {rtf_to_text, {<<"{\\rtf1\\ansi \\'e9t\\'e9}">>, "", ""}}},
        {"rtf: fcharset128 makes CP-932", {ok, s("あ")},
         {rtf_to_text, {<<"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset128 M;}}\\'82\\'a0}">>, "", ""}}},
        {"rtf: \\u lost, fallback kept, \\line adds nothing", {ok, "ae bc"},
         {rtf_to_text, {<<"{\\rtf1\\ansicpg1252 a\\u233 e b\\line c}">>, "", ""}}},
        {"rtf: no code page and no RTF head", {error, converting_error, "Encoding convertion error"},
         {rtf_to_text, {<<"plain words">>, "", "windows-1251"}}},
        {"rtf: NUL bytes are dropped", {ok, "ab"}, {rtf_to_text, {<<"{\\rtf1\\ansicpg1252 a\\'00b", 0, "}">>, "", ""}}},
        {"rtf: deeper than the limit keeps the text so far", {ok, "x" ++ lists:duplicate(999, $y)},
         {rtf_to_text, {Deep, "", ""}}}]).

hex(Bin) -> [io_lib:format("\\'~2.16.0b", [B]) || <<B>> <= Bin].

to_utf8(P) ->
    Koi = <<"<meta charset=koi8-r>", (cp1251("Привет"))/binary>>,
    Late = <<(cp1251(russian()))/binary, (binary:copy(<<" ">>, 400))/binary, "charset=koi8-r">>,
    table(P, [
        {"to_utf8: empty", {ok, ""}, {to_utf8, {<<>>, "", ""}}},
        {"to_utf8: utf-8 family passes unchecked", {ok, [255, 254, $x]}, {to_utf8, {<<255, 254, "x">>, "Utf-8x", ""}}},
        {"to_utf8: utf8", {ok, [255]}, {to_utf8, {<<255>>, "UTF8", ""}}},
        {"to_utf8: named charset", {ok, s(russian())}, {to_utf8, {cp1251(russian()), "windows-1251", ""}}},
        {"to_utf8: untrusted declaration, no default", {error, not_recognized, "Encoding was not recognized"},
         {to_utf8, {Koi, "", ""}}},
        {"to_utf8: untrusted declaration yields to the default", {ok, s("<meta charset=koi8-r>Привет")},
         {to_utf8, {Koi, "", "cp1251"}}},
        {"to_utf8: a declared utf-8 yields too", {error, not_recognized, "Encoding was not recognized"},
         {to_utf8, {<<"<meta charset=utf-8>x">>, "", ""}}},
        {"to_utf8: a declared UTF8 is cleaned like UTF-8", {ok, "<meta charset=UTF8> x"},
         {to_utf8, {<<"<meta charset=UTF8>", 255, " x", 16#C3>>, "", ""}}},
        {"to_utf8: a declared UTF-8 likewise", {ok, "<meta charset=UTF-8> x"},
         {to_utf8, {<<"<meta charset=UTF-8>", 255, " x", 16#C3>>, "", ""}}},
        {"to_utf8: trusted quoted declaration", {ok, s("<meta charset=\"WINDOWS-1251\">Привет")},
         {to_utf8, {<<"<meta charset=\"WINDOWS-1251\">", (cp1251("Привет"))/binary>>, "", ""}}},
        {"to_utf8: declaration after byte 307 unseen, detection decides",
         {ok, s(russian()) ++ lists:duplicate(400, $\s) ++ "charset=koi8-r"}, {to_utf8, {Late, "", ""}}},
        {"to_utf8: bogus charset, then the default", {ok, s("Привет")}, {to_utf8, {cp1251("Привет"), "x-bogus", "cp1251"}}},
        {"to_utf8: bogus charset and no default", {error, converting_error, "Encoding convertion error"},
         {to_utf8, {cp1251("Привет"), "x-bogus", ""}}},
        {"to_utf8: nothing recognised", {error, not_recognized, "Encoding was not recognized"},
         {to_utf8, {<<0, "ab">>, "", ""}}}]),
    beyond_u10ffff(P).

%% A text the driver cleans is valid UTF-8: forms past U+10FFFF and the old five- and six-byte
%% forms are dropped, whether the document declares UTF-8 or is detected as UTF-8; the caller's
%% own "utf-8" passes the bytes as written.
beyond_u10ffff(P) ->
    Beyond = <<16#F4, 16#90, 16#80, 16#80, " ", 16#F5, 16#80, 16#80, 16#80, " ", 16#F7, 16#BF, 16#BF, 16#BF, " ",
               16#F8, 16#88, 16#80, 16#80, 16#80, " ", 16#FC, 16#84, 16#80, 16#80, 16#80, 16#80, " ",
               16#10FFFF/utf8>>,
    Kept = "     " ++ s([16#10FFFF]),
    Cleaned = [{"declared UTF8", "<meta charset=UTF8>" ++ Kept, {to_utf8, {<<"<meta charset=UTF8>", Beyond/binary>>, "", ""}}},
               {"declared UTF-8", "<meta charset=\"UTF-8\">" ++ Kept,
                {to_utf8, {<<"<meta charset=\"UTF-8\">", Beyond/binary>>, "", "cp1251"}}},
               {"detected UTF-8", s(russian()) ++ Kept, {to_utf8, {<<(s8(russian()))/binary, Beyond/binary>>, "", ""}}}],
    [begin
         Reply = call(P, Call),
         e2e_util:check("to_utf8: " ++ Label ++ " ends at U+10FFFF", {ok, Expected}, Reply),
         {ok, Text} = Reply,
         e2e_util:check("to_utf8: " ++ Label ++ " is valid UTF-8", list_to_binary(Text),
                        unicode:characters_to_binary(list_to_binary(Text)))
     end || {Label, Expected, Call} <- Cleaned],
    e2e_util:check("to_utf8: the caller's utf-8 passes as written", {ok, binary_to_list(Beyond)},
                   call(P, {to_utf8, {Beyond, "utf-8", ""}})).

convert_encoding(P) ->
    table(P, [
        {"convert: empty without source", {error, not_recognized, "Encoding was not recognized"},
         {convert_encoding, {<<>>, "", ""}}},
        {"convert: empty with source", {ok, ""}, {convert_encoding, {<<>>, "cp1251", ""}}},
        {"convert: to UTF8 by default", {ok, s("Привет")}, {convert_encoding, {cp1251("Привет"), "cp1251", ""}}},
        {"convert: cp1251 to KOI8-R", {ok, [240, 210, 201, 215, 197, 212]},
         {convert_encoding, {cp1251("Привет"), "windows-1251", "KOI8-R"}}},
        {"convert: equal names copy", {ok, [255]}, {convert_encoding, {<<255>>, "x", "x"}}},
        {"convert: unknown source", {error, converting_error, "Encoding convertion error"},
         {convert_encoding, {<<"abc">>, "x-bogus", ""}}}]).

part(Header, Body) -> ["--b\r\n", Header, "\r\n\r\n", Body, "\r\n"].
multipart(Parts) -> iolist_to_binary(["From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n", Parts, "--b--\r\n"]).

objects(P) ->
    Letter = multipart([part("Content-Type: text/plain; charset=windows-1251", cp1251("Привет")),
                        part("Content-Type: application/json; name=\"a.json\"", "{\"a\": 1}"),
                        part("Content-Type: image/png; name=\"i.png\"", "PNG")]),
    NoText = multipart([part("Content-Type: application/json; name=\"a.json\"", "{\"a\": 1}")]),
    table(P, [
        {"object: empty", {ok, notfound}, {object_to_text, {true, <<>>, "text/plain", "", ""}}},
        {"object: html", {ok, {ok, "a &b"}}, {object_to_text, {false, <<"a &amp; <b>b</b>">>, "text/html", "", ""}}},
        {"object: charset parameter ignored", {ok, {ok, s("Привет")}},
         {object_to_text, {false, <<"<meta charset=cp1251>", (cp1251("Привет"))/binary>>, "text/html; charset=koi8-r", "", ""}}},
        {"object: rtf", {ok, {ok, "word"}}, {object_to_text, {false, <<"{\\rtf1 word}">>, "text/rtf", "", ""}}},
        {"object: rtf failure fails the request", {error, converting_error, "Encoding convertion error"},
         {object_to_text, {false, <<"words">>, "text/rtf", "", ""}}},
        {"object: other text as it is", {ok, {ok, "a,b\r\n<b>"}}, {object_to_text, {false, <<"a,b\r\n<b>">>, "text/csv", "", ""}}},
        {"object: application/xml", {ok, notfound}, {object_to_text, {true, <<"<a/>">>, "application/xml", "", ""}}},
        {"object: pdf without flag", {ok, notfound}, {object_to_text, {false, <<"%PDF">>, "application/pdf", "", ""}}},
        {"object: pdf with flag", {ok, notfound}, {object_to_text, {true, <<"%PDF">>, "application/pdf", "", ""}}},
        {"object: message text", {ok, {ok, s("Привет")}}, {object_to_text, {false, Letter, "message/rfc822", "", ""}}},
        {"object: message text and attachment", {ok, {ok, s("Привет\r\n{\"a\": 1}")}},
         {object_to_text, {true, Letter, "Message/RFC822", "", ""}}},
        {"object: any other atom clears the flag", {ok, {ok, s("Привет")}},
         {object_to_text, {yes, Letter, "message/rfc822", "", ""}}},
        {"object: message without text", {ok, ok}, {object_to_text, {true, NoText, "message/rfc822", "", ""}}},
        {"object: unreadable message", {ok, notfound}, {object_to_text, {true, <<"no header end">>, "message/rfc822", "", ""}}}]).

%% The files of the README's demonstration.
fixtures(P) ->
    Read = fun(Name) ->
               {ok, B} = file:read_file(e2e_util:source_path("drivers/plaintext/tests/fixtures/" ++ Name)),
               B
           end,
    table(P, [
        {"fixture: HTML page declaring windows-1251",
         {ok, s("\r\n\r\n\r\n\r\nНовости\r\n\r\n\r\n\r\nНовости недели\r\n\r\nЦены на рыбу &овощи выросли на 5 % "
                "подробности на  http://example.com/news?id=42 сайте.\r\n\r\nПогода: «ясно», +21°C\r\n"
                "Курс: 1 = 98 руб.\r\n\r\n\r\n")},
         {html_to_text, {Read("page_cp1251.html"), "", ""}}},
        {"fixture: RTF letter in cp1251",
         {ok, s("\nУважаемый Иван Петрович!\n\nНаправляем вам договор на поставку оборудования.\n"
                "Срок подписания: до 1 июня.\n\nС уважением,\nотдел продаж\n")},
         {rtf_to_text, {Read("letter_cp1251.rtf"), "", ""}}},
        {"fixture: undeclared cp1251 text",
         {ok, s("Уважаемые коллеги! Напоминаем, что в пятницу в десять часов утра в большом зале "
                "состоится общее собрание сотрудников. Просим всех прийти вовремя и взять с собой "
                "предложения по плану работы на следующий квартал. Явка обязательна.\r\n")},
         {to_utf8, {Read("undeclared_cp1251.txt"), "", ""}}},
        {"fixture: mail with a JSON attachment",
         {ok, {ok, "Hello Bob, the order is attached.\r\n{\"order\": 42, \"items\": [\"valve\", \"pump\"]}"}},
         {object_to_text, {true, Read("mail_json.eml"), "message/rfc822", "", ""}}}]).

%% Requests of every kind in flight together; each reply must name its own caller.
pipelined(P, N) ->
    Calls = [case I rem 5 of
                 0 -> {{html_to_text, {iolist_to_binary(["<p>", integer_to_list(I)]), "utf-8", ""}}, {ok, "\r\n" ++ integer_to_list(I)}};
                 1 -> {{rtf_to_text, {iolist_to_binary(["{\\rtf1 n", integer_to_list(I), "}"]), "", ""}}, {ok, "n" ++ integer_to_list(I)}};
                 2 -> {{to_utf8, {cp1251("Привет"), "cp1251", ""}}, {ok, s("Привет")}};
                 3 -> {{convert_encoding, {<<"x">>, "", ""}}, {ok, "x"}};
                 4 -> {{object_to_text, {true, integer_to_binary(I), "text/csv", "", ""}}, {ok, {ok, integer_to_list(I)}}}
             end || I <- lists:seq(1, N)],
    Refs = [{e2e_util:send_request(P, Call), Want} || {Call, Want} <- Calls],
    Replies = collect_replies(P, N, #{}),
    Got = [maps:get(Ref, Replies, missing) || {Ref, _} <- Refs],
    e2e_util:check("pipelined requests answered", [W || {_, W} <- Refs], Got).

%% Replies come back in any order: each is filed under the reference it names.
collect_replies(_P, 0, Acc) -> Acc;
collect_replies(P, N, Acc) ->
    Self = self(),
    receive
        {P, {data, Data}} ->
            {{Self, Ref}, Body} = binary_to_term(Data),
            collect_replies(P, N - 1, Acc#{Ref => Body})
    after 60000 -> Acc
    end.

%% The port opened last sets the limit for every port; a port opened without it sets the default.
depth_setting(P) ->
    Rtf = <<"{\\rtf1\\ansicpg1252 a{b{c{d}}}}">>,
    e2e_util:check("default depth", {ok, "abcd"}, call(P, {rtf_to_text, {Rtf, "", ""}})),
    Shallow = e2e_util:open_driver("plaintext_drv", "rtf_max_depth=3"),
    e2e_util:check("depth 3 on the new port", {ok, "abc"}, call(Shallow, {rtf_to_text, {Rtf, "", ""}})),
    e2e_util:check("depth 3 on the first port too", {ok, "abc"}, call(P, {rtf_to_text, {Rtf, "", ""}})),
    port_close(Shallow),
    %% A plain decimal number past 64 bits is above the maximum: lowered to 100000.
    Deep = iolist_to_binary(["{\\rtf1\\ansicpg1252 x", lists:duplicate(2000, "{y")]),
    Huge = e2e_util:open_driver("plaintext_drv", "rtf_max_depth=18446744073709551617"),
    e2e_util:check("depth past 64 bits lowered to the maximum", {ok, "x" ++ lists:duplicate(2000, $y)},
                   call(Huge, {rtf_to_text, {Deep, "", ""}})),
    port_close(Huge),
    Default = e2e_util:open_driver("plaintext_drv", "rtf_max_depth=bogus"),
    e2e_util:check("refused value: default again", {ok, "abcd"}, call(P, {rtf_to_text, {Rtf, "", ""}})),
    port_close(Default).

%% max_text_bytes: the port opened last sets it for the node. The text of every reply is cut at a
%% character boundary, one warning is logged for each request cut, and a port opened without it
%% sets the default again.
text_bound(P) ->
    Logs = string:trim(os:cmd("mktemp -d /tmp/e2e-plaintext-bound-XXXXXX")),
    Bound = e2e_util:open_driver("plaintext_drv", "max_text_bytes=9 log=on level=warning path=" ++ Logs ++ "/"),
    Letter = multipart([part("Content-Type: text/plain", "top")] ++
                       [part("Content-Type: application/json; name=\"" ++ N ++ ".json\"", "j" ++ N) || N <- ["1", "2", "3"]]),
    Gzipped = multipart([part("Content-Type: text/plain; name=\"t.txt\"\r\nContent-Transfer-Encoding: gzip",
                              zlib:gzip(binary:copy(<<"a">>, 1 bsl 20))) || _ <- [1, 2]]),
    table(P, [
        {"bound: html cut between characters", {ok, s("\r\nПри")}, {html_to_text, {<<"<p>", (s8("Привет"))/binary>>, "utf-8", ""}}},
        {"bound: rtf", {ok, "abcdefghi"}, {rtf_to_text, {<<"{\\rtf1 abcdefghijkl}">>, "", ""}}},
        {"bound: to_utf8 passes on what fits", {ok, "12345678"}, {to_utf8, {<<"12345678", 16#C3, 16#A9>>, "utf-8", ""}}},
        {"bound: a message's texts and attachments", {ok, {ok, "top\r\nj1\r\n"}},
         {object_to_text, {true, Letter, "message/rfc822", "", ""}}},
        {"bound: compressed texts inflate no further", {ok, {ok, "aaaaaaaaa"}},
         {object_to_text, {true, Gzipped, "message/rfc822", "", ""}}},
        {"bound: convert_encoding is not cut", {ok, "abcdefghijkl"}, {convert_encoding, {<<"abcdefghijkl">>, "cp1251", ""}}},
        {"bound: a text that fits", {ok, "short"}, {html_to_text, {<<"short">>, "utf-8", ""}}}]),
    port_close(Bound),
    reply_form_at_every_bound(),
    %% A port opened without the setting: logging off and the default bound again.
    port_close(e2e_util:open_driver("plaintext_drv")),
    e2e_util:check("bound: the default again", {ok, {ok, "top\r\nj1\r\nj2\r\nj3"}},
                   call(P, {object_to_text, {true, Letter, "message/rfc822", "", ""}})),
    Text = iolist_to_binary([element(2, file:read_file(F)) || F <- filelib:wildcard(Logs ++ "/*.log")]),
    e2e_util:check("bound: one warning for each request cut", 5,
                   length(binary:matches(Text, <<"cut at max_text_bytes (9 bytes)">>))),
    os:cmd("rm -rf " ++ Logs).

s8(Text) -> unicode:characters_to_binary(Text).

%% The bound cuts the text, never the reply's form: a message with a text part answers a text
%% (empty at 0), one without answers the bare ok.
reply_form_at_every_bound() ->
    Letter = multipart([part("Content-Type: text/plain", "hello"), part("Content-Type: application/json; name=\"a.json\"", "j")]),
    Attachments = multipart([part("Content-Type: application/json; name=\"a.json\"", "j")]),
    [begin
         Port = e2e_util:open_driver("plaintext_drv", "max_text_bytes=" ++ integer_to_list(Bound)),
         table(Port, [{"bound " ++ integer_to_list(Bound) ++ ": a message's text", {ok, {ok, Text}},
                       {object_to_text, {true, Letter, "message/rfc822", "", ""}}},
                      {"bound " ++ integer_to_list(Bound) ++ ": a message without text parts", {ok, ok},
                       {object_to_text, {true, Attachments, "message/rfc822", "", ""}}}]),
         port_close(Port)
     end || {Bound, Text} <- [{0, ""}, {1, "h"}, {5, "hello"}]].

%% Inputs of 0 to 8 bytes to every text command: each gets a well-formed answer.
short_inputs(P) ->
    rand:seed(exsss, {3, 5, 7}),
    Pieces = [<<"<">>, <<"&">>, <<"&#">>, <<"{">>, <<"\\">>, <<"\\'">>, <<"}">>, <<0>>, <<255>>, <<254>>,
              <<"charset">>, <<"=">>, <<"\"">>, <<"a">>, <<"\r\n">>],
    Inputs = lists:usort([<<>>] ++
        [binary:part(iolist_to_binary([lists:nth(rand:uniform(length(Pieces)), Pieces) || _ <- lists:seq(1, 8)]), 0, L)
         || L <- lists:seq(0, 8), _ <- lists:seq(1, 12)] ++
        [rand:bytes(L) || L <- lists:seq(1, 8), _ <- lists:seq(1, 6)]),
    Calls = lists:append([[{html_to_text, {In, "", ""}}, {html_to_text, {In, "utf-8", ""}},
                           {rtf_to_text, {In, "", "cp1251"}}, {to_utf8, {In, "", ""}}, {to_utf8, {In, "", "cp1251"}},
                           {convert_encoding, {In, "", ""}}, {convert_encoding, {In, "cp1251", "KOI8-R"}},
                           {can_convert_to_text, In}, {object_to_text, {true, In, "message/rfc822", "", ""}},
                           {object_to_text, {true, In, "text/html", "", ""}}, {object_to_text, {true, In, "text/rtf", "", ""}},
                           {object_to_text, {true, In, In, In, In}}] || In <- Inputs]),
    Replies = [{Call, call(P, Call)} || Call <- Calls],
    Bad = [{Call, Reply} || {Call, Reply} <- Replies, not well_formed(Reply)],
    e2e_util:check("short inputs all answered (" ++ integer_to_list(length(Calls)) ++ " calls)", [], Bad),
    Thrown = [{Call, Reply} || {Call, {error, stlerror, _} = Reply} <- Replies],
    e2e_util:check("short inputs: no exception texts", [], Thrown),
    cut_off(P).

%% Documents that end inside a tag, attribute, reference, keyword or declaration: each is read
%% as far as it goes.
cut_off(P) ->
    table(P, [
        {"cut: a tag prefix", {ok, ""}, {html_to_text, {<<"<a">>, "", ""}}},
        {"cut: a tag prefix after text", {ok, "x"}, {html_to_text, {<<"x<img">>, "utf-8", ""}}},
        {"cut: a short tag", {ok, ""}, {html_to_text, {<<"<q">>, "utf-8", ""}}},
        {"cut: an attribute name", {ok, ""}, {html_to_text, {<<"<a hre">>, "utf-8", ""}}},
        {"cut: a link", {ok, " http://x "}, {html_to_text, {<<"<a href=\"http://x">>, "utf-8", ""}}},
        {"cut: a scheme", {ok, ""}, {html_to_text, {<<"<a href=\"htt">>, "utf-8", ""}}},
        {"cut: a numeric reference", {ok, "a"}, {html_to_text, {<<"a&#23">>, "utf-8", ""}}},
        {"cut: a named reference", {ok, "a&eacut"}, {html_to_text, {<<"a&eacut">>, "utf-8", ""}}},
        {"cut: a closing tag awaited", {ok, "a"}, {html_to_text, {<<"a<style>x</sty">>, "utf-8", ""}}},
        {"cut: an object", {ok, {ok, ""}}, {object_to_text, {true, <<"<a">>, "text/html", "", ""}}},
        {"cut: a hexadecimal escape", {ok, "x"}, {rtf_to_text, {<<"{\\rtf1 x\\'e">>, "", ""}}},
        {"cut: a backslash", {ok, "x"}, {rtf_to_text, {<<"{\\rtf1 x\\">>, "", ""}}},
        {"cut: a parameter's sign", {ok, "x"}, {rtf_to_text, {<<"{\\rtf1 x\\li-">>, "", ""}}},
        {"cut: a declared name", {error, not_recognized, "Encoding was not recognized"},
         {to_utf8, {<<"<meta charset=\"UTF">>, "", ""}}},
        {"cut: after the equals sign", {ok, "charset="}, {to_utf8, {<<"charset=">>, "", ""}}},
        {"cut: before the equals sign", {ok, "x charset"}, {to_utf8, {<<"x charset">>, "", ""}}}]).

well_formed({ok, _}) -> true;
well_formed({error, Reason, Text}) when is_atom(Reason), is_list(Text) -> true;
well_formed(_) -> false.

hostile(P) ->
    Amps = binary:copy(<<"&">>, 4 bsl 20),
    {ok, AmpText} = call(P, {html_to_text, {Amps, "", ""}}),
    e2e_util:check("4 MB of & answered whole", 4 bsl 20, length(AmpText)),
    table(P, [
        {"10^5 unclosed links", {ok, ""}, {html_to_text, {binary:copy(<<"<a href=">>, 100000), "", ""}}},
        {"10^5 nested RTF groups", {ok, "x" ++ lists:duplicate(999, $y)},
         {rtf_to_text, {iolist_to_binary(["{\\rtf1\\ansicpg1252 x", lists:duplicate(100000, "{y")]), "", ""}}},
        {"10^5 nested groups without a head", {error, converting_error, "Encoding convertion error"},
         {rtf_to_text, {binary:copy(<<"{">>, 100000), "", ""}}},
        {"a 10^5-letter keyword with a 100-digit parameter", {ok, "x"},
         {rtf_to_text, {iolist_to_binary(["{\\rtf1\\ansicpg1252 \\", lists:duplicate(100000, $k),
                                          lists:duplicate(100, $9), " x}"]), "", ""}}},
        {"message/rfc822 nested 10,000 deep", {ok, {ok, "top\r\n"}},
         {object_to_text, {true, nested_messages(10000), "message/rfc822", "", ""}}},
        {"multipart nested 100,000 deep", {ok, {ok, "top\r\n"}},
         {object_to_text, {true, nested_multipart(100000), "message/rfc822", "", ""}}}]),
    rand:seed(exsss, {11, 13, 17}),
    Noise = rand:bytes(4 bsl 20),
    NoNul = << <<(case B of 0 -> 1; _ -> B end)>> || <<B>> <= Noise >>,
    Replies = [call(P, Call) || Call <- [{convert_encoding, {Noise, "", ""}}, {convert_encoding, {NoNul, "", ""}},
                                                         {to_utf8, {NoNul, "", ""}}, {html_to_text, {NoNul, "", ""}}]],
    e2e_util:check("4 MB of random bytes to detection", [true, true, true, true], [well_formed(R) || R <- Replies]).

nested_messages(N) ->
    Inner = lists:foldl(fun(_, Acc) -> ["Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\n" | Acc] end,
                        ["Content-Type: application/json; name=\"a.json\"\r\n\r\n{\"a\": 1}"], lists:seq(1, N)),
    multipart([part("Content-Type: text/plain", "top"), part("Content-Type: message/rfc822; name=\"m.eml\"", Inner)]).

nested_multipart(N) ->
    B = fun(I) -> ["n", integer_to_list(I), "x"] end,
    Open = [["Content-Type: multipart/mixed; boundary=", B(I), "\r\n\r\n--", B(I), "\r\n"] || I <- lists:seq(1, N)],
    Close = [["\r\n--", B(I), "--\r\n"] || I <- lists:seq(N, 1, -1)],
    multipart([part("Content-Type: text/plain", "top"),
               ["--b\r\n", Open, "Content-Type: application/json; name=\"a.json\"\r\n\r\n{}", Close, "\r\n"]]).

%% A document is logged as its length and its first 256 bytes, never whole.
logs_show_excerpts() ->
    Logs = string:trim(os:cmd("mktemp -d /tmp/e2e-plaintext-XXXXXX")),
    L = e2e_util:open_driver("plaintext_drv", "log=on level=debug path=" ++ Logs ++ "/"),
    Page = iolist_to_binary(["<p>", binary:copy(<<"a">>, 1000), "MARKER-PAST-256", binary:copy(<<"b">>, 98982)]),
    {ok, _} = call(L, {html_to_text, {Page, "", ""}}),
    {ok, _} = call(L, {to_utf8, {Page, "utf-8x", ""}}),
    {error, converting_error, _} = call(L, {rtf_to_text, {Page, "", ""}}),
    port_close(L),
    %% A port opened without "log=on" switches logging off again for the node.
    port_close(e2e_util:open_driver("plaintext_drv")),
    Text = iolist_to_binary([element(2, file:read_file(F)) || F <- filelib:wildcard(Logs ++ "/*.log")]),
    e2e_util:check("log: lengths shown", true, binary:match(Text, <<"(100000 bytes)">>) =/= nomatch),
    e2e_util:check("log: nothing past the first 256 bytes", nomatch, binary:match(Text, <<"MARKER-PAST-256">>)),
    e2e_util:check("log: the error line", true, binary:match(Text, <<"(rtfToText) not decoded rtf.">>) =/= nomatch),
    os:cmd("rm -rf " ++ Logs).

%% "stop" ends the whole node with exit code 0 and no reply, so it runs in a node of its own.
%% That node writes the reply to "start" to a file (its own standard output may not be written
%% out before the process ends) and halts with 3 if "stop" is answered, 4 if the node lives on.
stop_ends_the_node() ->
    Started = string:trim(os:cmd("mktemp /tmp/e2e-plaintext-stop-XXXXXX")),
    Script = lists:flatten(io_lib:format(
        "ok = erl_ddll:load_driver(~p, plaintext_drv),"
        "P = open_port({spawn_driver, \"plaintext_drv\"}, [binary]),"
        "port_command(P, term_to_binary({{self(), make_ref()}, {start, \"x\"}})),"
        "receive {P, {data, D}} -> ok = file:write_file(~p, io_lib:format(\"~~p\", [element(2, binary_to_term(D))])) "
        "after 30000 -> halt(5) end,"
        "port_command(P, term_to_binary({{self(), make_ref()}, {stop}})),"
        "receive {P, {data, _}} -> halt(3) after 30000 -> halt(4) end.",
        [filename:dirname(driver_path()), Started])),
    Erl = os:find_executable("erl"),
    Node = open_port({spawn_executable, Erl}, [exit_status, stderr_to_stdout, binary,
                                              {args, ["-noshell", "-eval", Script]}]),
    {Output, Status} = collect(Node, <<>>),
    e2e_util:check("stop: exit status 0 (output: " ++ binary_to_list(Output) ++ ")", 0, Status),
    e2e_util:check("stop: start was answered first", {ok, <<"{ok}">>}, file:read_file(Started)),
    file:delete(Started).

collect(Port, Acc) ->
    receive
        {Port, {data, D}} -> collect(Port, <<Acc/binary, D/binary>>);
        {Port, {exit_status, S}} -> {Acc, S}
    after 90000 -> {Acc, timeout}
    end.
