#!/usr/bin/env escript
%% envelope_drv, pattern_drv and plaintext_drv loaded side by side in one node, unloaded and
%% loaded again: each answers as before.
-mode(compile).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("reload_drivers"),
    Envelope = e2e_util:build_path("drivers/envelope/envelope_drv.so"),
    Pattern = e2e_util:build_path("pattern/pattern_drv.so"),
    Plaintext = e2e_util:build_path("drivers/plaintext/plaintext_drv.so"),
    First = round_trip(Envelope, Pattern, Plaintext),
    e2e_util:check("envelope_drv unloaded", ok, erl_ddll:unload_driver(envelope_drv)),
    e2e_util:check("pattern_drv unloaded", ok, erl_ddll:unload_driver(pattern_drv)),
    e2e_util:check("plaintext_drv unloaded", ok, erl_ddll:unload_driver(plaintext_drv)),
    e2e_util:check("nothing left loaded", false,
                   lists:any(fun(D) -> lists:member(D, ["envelope_drv", "pattern_drv", "plaintext_drv"]) end,
                             element(2, erl_ddll:loaded_drivers()))),
    e2e_util:check("answers after reloading", First, round_trip(Envelope, Pattern, Plaintext)),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

%% Loads the drivers, asks each one thing, closes the ports and answers the replies.
round_trip(Envelope, Pattern, Plaintext) ->
    e2e_util:load_driver(Envelope),
    e2e_util:load_driver(Pattern),
    e2e_util:load_driver(Plaintext),
    T = e2e_util:open_driver("plaintext_drv"),
    Text = e2e_util:call(T, {html_to_text, {<<"a &amp; <b>b</b>">>, "", ""}}),
    port_close(T),
    e2e_util:check("plaintext_drv answers", {ok, "a &b"}, Text),
    E = e2e_util:open_driver("envelope_drv"),
    Address = e2e_util:call(E, {parse_email, "Alice <alice@example.com>"}),
    Digest = e2e_util:call(E, {tiger_hash, <<"abc">>}),
    P = open_port({spawn_driver, "pattern_drv"}, [binary]),
    port_control(P, 0, "needle"),
    port_control(P, 1, ""),
    Compiled = receive {complete} = M -> M after 10000 -> timeout end,
    <<Match:32/signed-native>> = port_control(P, 2, "haystack with a needle"),
    port_close(E),
    port_close(P),
    e2e_util:check_true("envelope_drv answers", element(1, Address) =:= ok),
    e2e_util:check("pattern_drv compiles", {complete}, Compiled),
    {Address, Digest, Match, Text}.
