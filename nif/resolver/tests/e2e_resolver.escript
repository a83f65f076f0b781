#!/usr/bin/env escript
%% resolver_nif in a real node: the server list read from a configuration file named by
%% RESOLVER_CONF, its order, the error answers, a load_info setting, purge and reload.
main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("resolver_e2e"),
    code:add_patha(e2e_util:build_path("nif/resolver/erl")),
    Lib = e2e_util:build_path("nif/resolver/resolver_nif"),
    Dir = make_temp_dir(),
    ok = e2e_util:check("load", ok, resolver_nif:load(Lib, [])),

    Conf = filename:join(Dir, "resolv.conf"),
    ok = file:write_file(Conf, "# written by the test\n"
                               "nameserver 8.8.8.8\nnameserver 10.0.0.2\n"
                               "nameserver 192.168.1.1\nnameserver 8.8.8.8\n"
                               "nameserver 2001:4860:4860::8888\n"),
    os:putenv("RESOLVER_CONF", Conf),
    e2e_util:check("ordered distinct IPv4 servers",
                   {ok, [{192,168,1,1}, {10,0,0,2}, {8,8,8,8}]},
                   resolver_nif:get_dns_list_nif()),

    Empty = filename:join(Dir, "empty.conf"),
    ok = file:write_file(Empty, "search example.com\nnameserver ::1\n"),
    os:putenv("RESOLVER_CONF", Empty),
    e2e_util:check("no IPv4 servers", {ok, []}, resolver_nif:get_dns_list_nif()),

    os:putenv("RESOLVER_CONF", filename:join(Dir, "missing.conf")),
    e2e_util:check("missing file",
                   {error, "No addresses were found for the requested parameters"},
                   resolver_nif:get_dns_list_nif()),

    os:putenv("RESOLVER_CONF", Dir),
    e2e_util:check("unreadable file", {error, "Is a directory"},
                   resolver_nif:get_dns_list_nif()),

    %% Not regular files: refused at once. A FIFO without a writer would block the open,
    %% and with it the scheduler that runs the call.
    Fifo = filename:join(Dir, "fifo.conf"),
    "" = os:cmd("mkfifo " ++ Fifo),
    [begin
         os:putenv("RESOLVER_CONF", Path),
         e2e_util:check("refused at once: " ++ Path, {error, "Invalid argument"},
                        call_with_timeout(fun resolver_nif:get_dns_list_nif/0, 5000))
     end || Path <- [Fifo, "/dev/zero"]],

    %% Names of any length are read back: the buffer for the value grows until it fits.
    [begin
         Long = padded_path(Conf, Length),
         os:putenv("RESOLVER_CONF", Long),
         e2e_util:check("RESOLVER_CONF of " ++ integer_to_list(Length) ++ " bytes",
                        {ok, [{192,168,1,1}, {10,0,0,2}, {8,8,8,8}]},
                        resolver_nif:get_dns_list_nif())
     end || Length <- [255, 256, 257, 511, 512, 1000, 4000]],

    os:unsetenv("RESOLVER_CONF"),
    e2e_util:check_true("system configuration answers a server list or an error",
                        well_formed(resolver_nif:get_dns_list_nif())),

    %% Purge, reload with a size limit that cuts the second server line.
    code:delete(resolver_nif),
    code:purge(resolver_nif),
    {module, resolver_nif} = code:load_file(resolver_nif),
    e2e_util:check("reload", ok, resolver_nif:load(Lib, [{max_conf_bytes, 50}])),
    os:putenv("RESOLVER_CONF", Conf),
    e2e_util:check("size limit", {ok, [{8,8,8,8}]}, resolver_nif:get_dns_list_nif()),

    os:cmd("rm -rf " ++ Dir),
    e2e_util:finish().

%% The same file named by a path of exactly Length bytes: runs of slashes name the same folder.
padded_path(Path, Length) ->
    Dir = filename:dirname(Path),
    Base = filename:basename(Path),
    Dir ++ lists:duplicate(Length - length(Dir) - length(Base), $/) ++ Base.

%% The call's answer, or timeout when it has not answered in time.
call_with_timeout(Fun, Timeout) ->
    Self = self(),
    Pid = spawn(fun() -> Self ! {self(), Fun()} end),
    receive
        {Pid, Answer} -> Answer
    after Timeout -> timeout
    end.

make_temp_dir() ->
    Dir = filename:join("/tmp", "resolver_e2e_" ++ os:getpid()),
    ok = filelib:ensure_dir(filename:join(Dir, "x")),
    Dir.

well_formed({ok, L}) when is_list(L) ->
    lists:all(fun({A, B, C, D}) -> lists:all(fun(X) -> is_integer(X) andalso X >= 0 andalso X =< 255 end,
                                               [A, B, C, D]);
                 (_) -> false
              end, L);
well_formed({error, T}) -> io_lib:printable_latin1_list(T);
well_formed(_) -> false.
