#!/usr/bin/env escript
%% Shows the deliverables that are built, each inside this Erlang node.
main(_) ->
    Build = os:getenv("GATEWAY_BUILD_DIR"),
    io:format("build tree: ~s~n", [Build]),
    io:format("no deliverable is built yet~n").
