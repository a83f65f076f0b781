#!/usr/bin/env escript
%%! -hidden
%% Shows the deliverables at work inside this Erlang node, loaded from an installed priv/ folder
%% (GATEWAY_PRIV_DIR) as an OTP application loads them with code:priv_dir/1.
-mode(compile).

main(_) ->
    Priv = os:getenv("GATEWAY_PRIV_DIR"),
    Source = os:getenv("GATEWAY_SOURCE_DIR"),
    Build = os:getenv("GATEWAY_BUILD_DIR"),
    envelope(Priv, Source),
    plaintext(Priv, Source),
    connmon(Priv, Build),
    wordform(Priv, Source),
    halt(0).

load_driver(Priv, Name) ->
    case erl_ddll:load_driver(Priv, Name) of
        ok -> open_port({spawn_driver, atom_to_list(Name)}, [binary]);
        {error, E} -> io:format("~s not loaded: ~s~n", [Name, erl_ddll:format_error(E)]), halt(1)
    end.

%% envelope_drv: a letter parsed and summarised, an HTTP request head and a response head
%% parsed, an address, an upload extracted, a Tiger digest.
envelope(Priv, Source) ->
    Fixtures = filename:join(Source, "drivers/envelope/tests/fixtures"),
    Port = load_driver(Priv, envelope_drv),
    Letter = filename:join(Fixtures, "letter_multipart.eml"),
    {ok, LetterBytes} = file:read_file(Letter),
    Out = string:trim(os:cmd("mktemp -d")) ++ "/",
    Calls = [
        {"a letter as a tree of {Header, Content[, Parts]}", {decode_message, LetterBytes}},
        {"the summary of a stored letter", {get_letter_info, Letter}},
        {"an HTTP request head", {decode_request, "GET http://www.example.com:8080/a?b HTTP/1.1\r\nHost: x\r\n\r\n"}},
        {"an ICAP response head", {decode_response, "ICAP/1.0 204 No Content\r\n"}},
        {"a mail address", {parse_email, "\"Alice Example\" <alice@example.com>"}},
        {"the uploaded part of a form, written to " ++ Out,
         {extract_file, {filename:join(Fixtures, "upload_form.mime"), Out}}},
        {"a Tiger digest in base32", {tiger_hash, <<"abc">>}},
        {"a request that is no request", {decode_request, "HTTP/1.1 200 OK\r\n"}}],
    [show(Port, Title, Call) || {Title, Call} <- Calls],
    os:cmd("rm -rf " ++ Out),
    port_close(Port).

%% connmon_port with the stand-in filter driver of the build tree (Linux has no filter driver):
%% started, fed one connect record, asked where that connection was going; then the
%% stop-password check, which answers by its exit code.
connmon(Priv, Build) ->
    Dir = string:trim(os:cmd("mktemp -d")),
    Device = filename:join(Dir, "device"),
    Notify = filename:join(Dir, "notify"),
    Registry = filename:join(Dir, "registry"),
    ok = file:write_file(Registry, ["[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvotec\\Brightwall3]\nInstallRoot=", Dir, "/\n"]),
    Key = filename:join(Dir, "brightwall/etc/fkey"),
    ok = filelib:ensure_dir(Key),
    ok = file:write_file(Key, md5_hex("Vesko" ++ md5_hex("secret"))),
    Standin = open_port({spawn_executable, filename:join(Build, "ports/connmon/connmon_standin")},
                        [{line, 4096}, {args, [Device, Notify]}, exit_status]),
    "ready" = standin(Standin),
    Program = filename:join(Priv, "connmon_port"),
    Port = open_port({spawn_executable, Program},
                     [{packet, 4}, binary, exit_status,
                      {args, ["device=" ++ Device, "notify_event=" ++ Notify, "registry=" ++ Registry]}]),
    show(Port, "connmon_port: the filter-driver client starts", {start, "1"}),
    "ok" = standin(Standin, "record 10.0.0.7 51234 93.184.216.34 443 4242"),
    "ok 1" = standin(Standin, "signal"),
    timer:sleep(100),
    show(Port, "the original destination of the connection from port 51234", {get_original_dst, {{10,0,0,7}, 51234}}),
    show(Port, "asked again: each connection is answered once", {get_original_dst, {{10,0,0,7}, 51234}}),
    show(Port, "stop", {stop}),
    port_close(Port),
    [io:format("~n== stop-password check with ~s~n-> exit code ~p~n", [Title, stop_check(Program, Registry, Password)])
     || {Title, Password} <- [{"the right password", "secret"}, {"a wrong password", "guess"}]],
    port_command(Standin, "quit\n"),
    os:cmd("rm -rf '" ++ Dir ++ "'").

standin(Standin) ->
    receive {Standin, {data, {eol, Line}}} -> Line after 10000 -> timeout end.
standin(Standin, Line) ->
    port_command(Standin, Line ++ "\n"),
    standin(Standin).

stop_check(Program, Registry, Password) ->
    Check = open_port({spawn_executable, Program},
                      [exit_status, {args, ["registry=" ++ Registry, "stop_password=" ++ Password]}]),
    receive {Check, {exit_status, Status}} -> Status after 10000 -> timeout end.

md5_hex(Text) -> string:lowercase(binary_to_list(binary:encode_hex(erlang:md5(Text)))).

show(Port, Title, Call) ->
    Ref = make_ref(),
    port_command(Port, term_to_binary({{self(), Ref}, Call})),
    Reply = receive
                {Port, {data, Data}} -> element(2, binary_to_term(Data))
            after 10000 -> timeout
            end,
    io:format("~n== ~s~n~s~n-> ~P~n", [Title, brief(Call), Reply, 60]).

%% The request with long binaries cut, so that the reply stays the thing to read.
brief({Command, Bin}) when is_binary(Bin), byte_size(Bin) > 60 ->
    io_lib:format("{~p, <<~p bytes>>}", [Command, byte_size(Bin)]);
brief(Call) -> io_lib:format("~p", [Call]).

%% plaintext_drv: an HTML page with a link, entities and a windows-1251 declaration, an RTF
%% letter in cp1251, cp1251 text that declares nothing, and a mail with a JSON attachment
%% converted with its attachments. Texts are shown as UTF-8.
plaintext(Priv, Source) ->
    Fixtures = filename:join(Source, "drivers/plaintext/tests/fixtures"),
    Port = load_driver(Priv, plaintext_drv),
    Read = fun(Name) -> {ok, B} = file:read_file(filename:join(Fixtures, Name)), B end,
    Calls = [
        {"an HTML page declaring windows-1251, with a link and entities", "page_cp1251.html",
         fun(Page) -> {html_to_text, {Page, "", ""}} end},
        {"an RTF letter in cp1251", "letter_cp1251.rtf", fun(Rtf) -> {rtf_to_text, {Rtf, "", ""}} end},
        {"cp1251 text that declares nothing: its character set is detected", "undeclared_cp1251.txt",
         fun(Text) -> {to_utf8, {Text, "", ""}} end},
        {"a mail with a JSON attachment, attachments included", "mail_json.eml",
         fun(Mail) -> {object_to_text, {true, Mail, "message/rfc822", "", ""}} end}],
    io:setopts([{encoding, unicode}]),
    [show_text(Port, Title, File, Make(Read(File))) || {Title, File, Make} <- Calls],
    port_close(Port).

show_text(Port, Title, File, Call) ->
    Ref = make_ref(),
    port_command(Port, term_to_binary({{self(), Ref}, Call})),
    Reply = receive
                {Port, {data, Data}} -> element(2, binary_to_term(Data))
            after 10000 -> timeout
            end,
    io:format("~n== ~s~n{~p, {<<~s>>, ...}}~n", [Title, element(1, Call), File]),
    show_reply(Reply).

%% Replies carry texts as byte strings of UTF-8: they are printed as text.
show_reply({ok, {ok, Bytes}}) when is_list(Bytes) -> io:format("-> {ok, {ok, Text}} with Text:~n~ts~n", [list_to_binary(Bytes)]);
show_reply({ok, Bytes}) when is_list(Bytes) -> io:format("-> {ok, Text} with Text:~n~ts~n", [list_to_binary(Bytes)]);
show_reply(Reply) -> io:format("-> ~p~n", [Reply]).
%% wordform_nif (module "lemma_core"): a category from a word list with a phrase, one from a
%% dictionary file, a page that declares koi8-r, and a Japanese sentence split into words.
wordform(Priv, Source) ->
    [begin
         Path = filename:join(Source, "nif/wordform/tests/" ++ atom_to_list(M) ++ ".erl"),
         {ok, M, Beam} = compile:file(Path, [binary]),
         {module, M} = code:load_binary(M, Path, Beam)
     end || M <- [lemma_core, wordform_dicts]],
    ok = lemma_core:load(filename:join(Priv, "wordform_nif"), []),
    Animals = <<1:128>>, Cities = <<2:128>>, Greetings = <<3:128>>, Study = <<4:128>>,
    ok = lemma_core:add_categories_nif([{Animals, 3, {words, [{"!cat", 1}, {"!dog", 1}, {"!new !york", 2}]}},
                                        {Greetings, 1, {words, [{utf8("!привет"), 1}]}},
                                        {Study, 1, {words, [{utf8("!学生"), 1}]}}]),
    File = string:trim(os:cmd("mktemp")),
    ok = file:write_file(File, wordform_dicts:dict([3, 5, 8], [wordform_dicts:level(1, 4096, 12, ["london"]),
                                                               wordform_dicts:level(2, 4096, 12, ["paris", "rome"])])),
    ok = lemma_core:add_categories_nif([{Cities, "high", {file_dict, File}}]),
    file:delete(File),
    ok = lemma_core:set_jp_enabled_nif(1),
    Koi8r = <<"<html><head><meta charset=\"koi8-r\"></head><body>", 16#D0, 16#D2, 16#C9, 16#D7, 16#C5, 16#D4,
              ", ", 16#CD, 16#C9, 16#D2, "!</body></html>">>,
    Texts = [{"a word list with a phrase (threshold 3)", <<"<p>A cat walks in New York</p>">>, <<>>, none},
             {"a dictionary file (priority high: threshold 3)", <<"From Paris to London">>, <<>>, none},
             {"a page declaring koi8-r", Koi8r, <<>>, koi8r},
             {"a Japanese sentence, split into words", utf8b("私は学生です。"), <<"utf-8">>, utf8}],
    io:setopts([{encoding, unicode}]),
    [begin
         {ok, {Matched, Words}} = lemma_core:process_text_nif([Animals, Cities, Greetings, Study], Text, Charset, <<>>),
         io:format("~n== wordform_nif: ~s~nprocess_text_nif([1, 2, 3, 4], ~ts, ~p, <<>>)~n"
                   "-> {ok, {Matched, Words}}: categories ~w, words \"~ts\"~n",
                   [Title, shown(Text, Shown), Charset, [N || <<N:128>> <- Matched],
                    unicode:characters_to_list(list_to_binary(Words))])
     end || {Title, Text, Charset, Shown} <- Texts].

%% The text as it reads: the KOI-8 bytes of the page shown as the letters they stand for.
shown(Text, none) -> io_lib:format("~p", [Text]);
shown(Text, utf8) -> ["<<\"", unicode:characters_to_list(Text), "\"/utf8>>"];
shown(Text, koi8r) ->
    Letters = #{16#D0 => $п, 16#D2 => $р, 16#C9 => $и, 16#D7 => $в, 16#C5 => $е, 16#D4 => $т, 16#CD => $м},
    ["<<\"", [maps:get(B, Letters, B) || <<B>> <= Text], "\" in KOI8-R>>"].

utf8(Chars) -> wordform_dicts:utf8(Chars).
utf8b(Chars) -> unicode:characters_to_binary(Chars).
