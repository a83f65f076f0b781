#!/usr/bin/env escript
%%! -hidden
%% envelope_drv against hostile inputs that used to end, freeze or exhaust the node: files cut
%% short by another process while a command reads them (SIGBUS through a mapping), procfs
%% files, the file size limit, requests of 100,000 header fields (quadratic field lists) and
%% the deepest nesting setting on the runtime's async stack.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("e2e_envelope_hostile"),
    e2e_util:load_driver(e2e_util:build_path("drivers/envelope/envelope_drv.so")),
    P = e2e_util:open_driver("envelope_drv"),
    Tmp = string:trim(os:cmd("mktemp -d /tmp/e2e-envelope-hostile-XXXXXX")),
    cut_while_read(P, Tmp),
    procfs(P),
    file_limit(Tmp),
    many_fields(P),
    nesting_ceiling(Tmp),
    e2e_util:check("still serving", {ok}, e2e_util:call(P, {test_fn, "done"})),
    os:cmd("rm -rf " ++ Tmp),
    e2e_util:finish().

%% A sparse file of Size bytes that another process cuts to nothing DelayMs after the request
%% was sent: the reply is one of the command's own, and the node runs on.
cut_while_read(P, Tmp) ->
    Huge = Tmp ++ "/huge",
    Big = Tmp ++ "/big",
    Digest = fun({ok, D}) -> is_list(D) andalso length(D) =:= 39; (_) -> false end,
    Letter = fun({ok, L}) -> is_list(L) andalso length(L) =:= 18; (_) -> false end,
    Cases = [
        {"tiger_hash_file of a file cut short", Huge, "8G", 300, {tiger_hash_file, Huge}, Digest},
        {"decode_header_file of a file cut short", Big, "256M", 50, {decode_header_file, Big},
         fun(R) -> R =:= {error, error, "Can't parse mime header"} end},
        {"get_letter_info of a file cut short", Big, "256M", 50, {get_letter_info, Big}, Letter},
        {"extract_file of a file cut short", Big, "256M", 50, {extract_file, {Big, Tmp ++ "/"}},
         fun(R) -> R =:= {error, error, "Can't parse mime file"} end}],
    [begin
         "" = os:cmd("truncate -s " ++ Size ++ " " ++ Path),
         Ref = e2e_util:send_request(P, Call),
         timer:sleep(Delay),
         "" = os:cmd("truncate -s 0 " ++ Path),
         Reply = e2e_util:await_reply(P, Ref, 120000),
         e2e_util:check(Label, true, Good(Reply)),
         e2e_util:check(Label ++ ": node answers", {ok}, e2e_util:call(P, {test_fn, "alive"}))
     end || {Label, Path, Size, Delay, Call, Good} <- Cases].

%% procfs files report a size of 0 yet have bytes: they are read to their end.
procfs(P) ->
    {ok, Expected} = e2e_util:call(P, {tiger_hash, <<"Linux\n">>}),
    e2e_util:check("tiger_hash_file of a procfs file", {ok, Expected},
                   e2e_util:call(P, {tiger_hash_file, "/proc/sys/kernel/ostype"})).

%% max_file_bytes bounds what the letter and upload commands read into memory; a header file
%% is read only up to its empty line; the digest streams and has no such bound.
file_limit(Tmp) ->
    L = e2e_util:open_driver("envelope_drv", "max_file_bytes=100"),
    Path = Tmp ++ "/letter.eml",
    ok = file:write_file(Path, ["Subject: s\r\n\r\n", lists:duplicate(200, $x)]),
    e2e_util:check("a letter over max_file_bytes", {error, error, "Can't parse letter: " ++ Path},
                   e2e_util:call(L, {get_letter_info, Path})),
    e2e_util:check("an upload over max_file_bytes", {error, error, "Can't parse mime file"},
                   e2e_util:call(L, {extract_file, {Path, Tmp ++ "/"}})),
    e2e_util:check("a header file is read up to its empty line", {ok, [{'Subject', "s"}]},
                   e2e_util:call(L, {decode_header_file, Path})),
    {ok, Digest} = e2e_util:call(L, {tiger_hash_file, Path}),
    e2e_util:check("the digest streams the whole file", 39, length(Digest)),
    port_close(L),
    R = e2e_util:open_driver("envelope_drv"),  % the next opening sets the default again
    {ok, Info} = e2e_util:call(R, {get_letter_info, Path}),
    e2e_util:check("the default takes the letter", {subject, "s"}, lists:keyfind(subject, 1, Info)),
    port_close(R).

%% Header fields set one by one used to search the fields already set: 100,000 took 36 s. Each
%% command's job is held to 20 s of the asynchronous threads' CPU.
many_fields(P) ->
    N = 50000,
    Fields = [{"X-F" ++ integer_to_list(I rem N), integer_to_list(I)} || I <- lists:seq(1, 2 * N)],
    %% Each name twice: the second value replaces the first in its place.
    Expected = lists:flatten([["X-F", integer_to_list(I rem N), ": ", integer_to_list(I + N), "\r\n"]
                              || I <- lists:seq(1, N)]) ++ "\r\n",
    Map = [{"X-Field-" ++ integer_to_list(I), "v"} || I <- lists:seq(1, 100000)],
    [begin
         {Micros, Reply} = e2e_util:async_cpu(fun() -> e2e_util:call(P, Call, 300000) end),
         e2e_util:check(Label, Want, Reply),
         e2e_util:check_true(Label ++ " in under 20 s of CPU (" ++ integer_to_list(Micros) ++ " us)",
                             Micros < 20000000)
     end || {Label, Want, Call} <-
                [{"encode_header of 100,000 fields", {ok, Expected}, {encode_header, Fields}},
                 {"extract_filename of 100,000 fields", {ok, "report.pdf"},
                  {extract_filename, [{"Content-Disposition", "attachment; filename=report.pdf"} | Map]}},
                 {"to_array of 100,000 fields", {ok, [{[{'Content-Type', "text/plain"}], <<>>}]},
                  {to_array, {[{"Content-Type", "text/plain"} | Map], <<"body">>}}}]].

nested(Levels, WithMultiparts) ->
    lists:foldl(
      fun(I, Inner) when WithMultiparts, I rem 2 =:= 0 ->
              B = ["m", integer_to_list(I), "x"],
              ["Content-Type: multipart/mixed; boundary=", B, "\r\n\r\n--", B, "\r\n", Inner,
               "\r\n--", B, "--\r\n"];
         (_, Inner) ->
              ["Content-Type: message/rfc822\r\n\r\n", Inner]
      end, "Content-Type: text/plain\r\n\r\nleaf\r\n", lists:seq(1, Levels)).

%% The largest max_nesting on the runtime's one async thread of 128 KiB: message/rfc822 levels
%% and multiparts in turn, parsed, summarised and written back.
nesting_ceiling(Tmp) ->
    Q = e2e_util:open_driver("envelope_drv", "max_nesting=100"),
    [begin
         Message = iolist_to_binary(nested(110, Mixed)),
         Path = Tmp ++ "/deep.eml",
         ok = file:write_file(Path, Message),
         Label = case Mixed of true -> "rfc822 and multipart"; false -> "rfc822" end,
         e2e_util:check_true("decode_message nested at the ceiling: " ++ Label,
                             element(1, e2e_util:call(Q, {decode_message, Message}, 60000)) =:= ok),
         e2e_util:check_true("get_letter_info nested at the ceiling: " ++ Label,
                             element(1, e2e_util:call(Q, {get_letter_info, Path}, 60000)) =:= ok)
     end || Mixed <- [false, true]],
    port_close(Q),
    port_close(e2e_util:open_driver("envelope_drv")).
