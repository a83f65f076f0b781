#!/usr/bin/env escript
%%! -hidden
%% envelope_drv through a real node beside its in-process peers, in one run:
%%   "decode_message" MB/s on Python's email test messages and on a generated 10 MB message
%%   with attachments, beside GMime parsing and decoding the same bytes;
%%   "decode_request" heads/s beside http_parser on the same request lines.
%% Usage: escript envelope_node.escript BUILD_DIR
-mode(compile).

-define(PYTHON_MESSAGES, "/usr/lib/python3.11/test/test_email/data/msg_*.txt").
-define(WINDOW, 16).

main([BuildDir]) ->
    ok = erl_ddll:load_driver(filename:join(BuildDir, "drivers/envelope"), envelope_drv),
    Port = open_port({spawn_driver, "envelope_drv"}, [binary]),
    %% The test messages end their lines with LF alone, which "decode_message" refuses: both
    %% sides get the same copies with CR LF line ends.
    PythonDir = filename:join(BuildDir, "bench/envelope/python"),
    ok = filelib:ensure_dir(filename:join(PythonDir, "x")),
    Python = [crlf_copy(File, PythonDir) || File <- lists:sort(filelib:wildcard(?PYTHON_MESSAGES))],
    LargePath = filename:join(BuildDir, "bench/envelope/large_message.eml"),
    Large = large_message(),
    ok = file:write_file(LargePath, Large),
    io:format("~-52s ~14s~n", ["through the node", "rate"]),
    PySeq = mb_per_s(Port, Python, 1, 200),
    PyWin = mb_per_s(Port, Python, ?WINDOW, 200),
    BigSeq = mb_per_s(Port, [Large], 1, 10),
    BigWin = mb_per_s(Port, [Large], 4, 10),
    report("decode_message, Python messages, 1 in flight", PySeq, "MB/s"),
    report("decode_message, Python messages, 16 in flight", PyWin, "MB/s"),
    report("decode_message, 10 MB message, 1 in flight", BigSeq, "MB/s"),
    report("decode_message, 10 MB message, 4 in flight", BigWin, "MB/s"),
    %% The framework alone, carrying the same 10 MB in and out: the floor of any driver.
    ok = erl_ddll:load_driver(filename:join(BuildDir, "Common"), framework_test_drv),
    Echo = open_port({spawn_driver, "framework_test_drv"}, [binary]),
    EchoSeq = rate(Echo, [{echo_binary, Large} || _ <- lists:seq(1, 10)], byte_size(Large) * 10, 1),
    report("echo_binary of the 10 MB message (framework floor)", EchoSeq, "MB/s"),
    HeadsSeq = heads_per_s(Port, 1, 20000),
    HeadsWin = heads_per_s(Port, ?WINDOW, 20000),
    report("decode_request, 1 in flight", HeadsSeq, "heads/s"),
    report("decode_request, 16 in flight", HeadsWin, "heads/s"),
    Peers = peers(BuildDir, PythonDir, LargePath),
    io:format("~nin process (Google Benchmark)~n"),
    [report(Name, Rate, Unit) || {Name, Rate, Unit} <- Peers],
    io:format("~nnode vs GMime: Python messages ~.2fx, 10 MB message ~.2fx (GMime rate / node rate, 1 in flight)~n",
              [ratio(peer("BM_GMime_PythonMessages", Peers), PySeq),
               ratio(peer("BM_GMime_LargeMessage", Peers), BigSeq)]),
    io:format("packet parser vs http_parser: ~.2fx (packet parser rate / http_parser rate)~n",
              [ratio(peer("BM_PacketParser", Peers), peer("BM_HttpParser", Peers))]),
    halt(0);
main(_) ->
    io:format("usage: envelope_node.escript BUILD_DIR~n"),
    halt(2).

report(Name, Rate, Unit) -> io:format("~-52s ~14.1f ~s~n", [Name, Rate, Unit]).

ratio(_, Zero) when Zero == 0 -> 0.0;
ratio(A, B) -> A / B.

%% Text and html parts and six attachments of random bytes, about 10 MB in all.
large_message() ->
    rand:seed(exsss, {7, 11, 13}),
    Attachment = fun(I) ->
        Encoded = base64:encode(rand:bytes(1200000)),
        ["--bound\r\nContent-Type: application/octet-stream; name=\"f", integer_to_list(I), ".bin\"\r\n"
         "Content-Disposition: attachment; filename=\"f", integer_to_list(I), ".bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n", lines(Encoded), "\r\n"]
    end,
    Text = binary:copy(<<"A line of the letter's text, long enough to look like prose. ">>, 2000),
    iolist_to_binary([
        "From: Sender <sender@example.com>\r\nTo: Receiver <receiver@example.org>\r\n"
        "Subject: Large message\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"bound\"\r\n\r\n",
        "--bound\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
        lines(Text), "\r\n",
        "--bound\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>", lines(Text), "</p>\r\n",
        [Attachment(I) || I <- lists:seq(1, 6)],
        "--bound--\r\n"]).

crlf_copy(File, Dir) ->
    {ok, Bytes} = file:read_file(File),
    Lf = binary:replace(Bytes, <<"\r\n">>, <<"\n">>, [global]),
    Crlf = binary:replace(Lf, <<"\n">>, <<"\r\n">>, [global]),
    ok = file:write_file(filename:join(Dir, filename:basename(File)), Crlf),
    Crlf.

lines(<<Line:76/binary, Rest/binary>>) -> [Line, "\r\n" | lines(Rest)];
lines(Rest) -> [Rest].

mb_per_s(Port, Messages, Window, Rounds) ->
    Calls = lists:append(lists:duplicate(Rounds, [{decode_message, M} || M <- Messages])),
    Bytes = Rounds * lists:sum([byte_size(M) || M <- Messages]),
    rate(Port, Calls, Bytes, Window).

rate(Port, Calls, Bytes, Window) ->
    Bytes / timed(Port, Calls, Window) / 1.0e6.

heads_per_s(Port, Window, N) ->
    Lines = ["GET /index.html HTTP/1.1\r\n",
             "GET http://www.example.com:8080/path/to/resource?query=1&other=two HTTP/1.1\r\n",
             "POST /api/v1/items/12345/comments HTTP/1.1\r\n",
             "CONNECT secure.example.org:443 HTTP/1.1\r\n",
             "OPTIONS * HTTP/1.0\r\n",
             "GET https://cdn.example.net/static/js/app.0123456789abcdef.min.js HTTP/1.1\r\n"],
    Calls = [{decode_request, lists:nth(1 + I rem length(Lines), Lines)} || I <- lists:seq(1, N)],
    N / timed(Port, Calls, Window).

%% Seconds to answer every call with at most Window requests in flight. msg_35.txt, whose header
%% lacks its closing empty line, is answered with an error; every other reply is {ok, _}.
timed(Port, Calls, Window) ->
    Start = erlang:monotonic_time(),
    run(Port, Calls, Window, 0),
    erlang:convert_time_unit(erlang:monotonic_time() - Start, native, microsecond) / 1.0e6.

run(_Port, [], _Window, 0) -> ok;
run(Port, [Call | Rest], Window, InFlight) when InFlight < Window ->
    port_command(Port, term_to_binary({{self(), make_ref()}, Call})),
    run(Port, Rest, Window, InFlight + 1);
run(Port, Calls, Window, InFlight) ->
    receive
        {Port, {data, Data}} ->
            {_, _Reply} = binary_to_term(Data),
            run(Port, Calls, Window, InFlight - 1)
    after 60000 -> erlang:error(timeout)
    end.

%% Runs the in-process benchmarks and takes name, rate and unit from their CSV lines.
peers(BuildDir, PythonDir, LargePath) ->
    Binary = filename:join(BuildDir, "bench/envelope/bench_envelope"),
    Out = os:cmd("ENVELOPE_BENCH_PYTHON=" ++ PythonDir ++ " ENVELOPE_BENCH_LARGE=" ++ LargePath ++ " " ++ Binary ++
                 " --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null"),
    lists:append([peer_line(string:split(Line, ",", all)) || Line <- string:split(Out, "\n", all)]).

peer_line([Quoted, _Iter, _Real, _Cpu, _Unit, BytesPerS, ItemsPerS | _]) when Quoted =/= "name" ->
    Name = string:trim(Quoted, both, "\""),
    case {number(BytesPerS), number(ItemsPerS)} of
        {B, _} when B > 0, Name =/= "BM_PacketParser", Name =/= "BM_HttpParser" -> [{Name, B / 1.0e6, "MB/s"}];
        {_, I} when I > 0 -> [{Name, I, "heads/s"}];
        _ -> []
    end;
peer_line(_) -> [].

peer(Name, Peers) ->
    case lists:keyfind(Name, 1, Peers) of
        {_, Rate, _} -> Rate;
        false -> 0.0
    end.

number("") -> 0.0;
number(Text) ->
    case string:to_float(Text) of
        {F, _} when is_float(F) -> F;
        _ -> case string:to_integer(Text) of {I, _} when is_integer(I) -> float(I); _ -> 0.0 end
    end.
