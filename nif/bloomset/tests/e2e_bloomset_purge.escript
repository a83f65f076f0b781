#!/usr/bin/env escript
%% The module "bloomset" purged and loaded again 40 times while 8 callers are inside its calls,
%% every step of theirs yielding (slice_microseconds = 1), each caller moving on to the next NIF
%% that can yield at every load, so that every one of them is purged under callers: the node
%% lives, no caller gets an answer its call cannot give, and after each load a fresh instance
%% answers as the first did. Every other load takes a newer library, a copy in a priv folder of
%% its own, as a release upgrade does; the library loaded before stays mapped beside it.
-mode(compile).

-define(CYCLES, 40).
-define(CALLERS, 8).
-define(SETTINGS, [{slice_microseconds, 1}]).
%% The levels of a list that destroy_nif and clear_nif give back in steps: too many to free at
%% once, a few hundred KB.
-define(DROPPED, lists:duplicate(300, 2000)).

main(_) ->
    code:add_patha(os:getenv("E2E_UTIL_DIR")),
    e2e_util:start("bloomset_purge"),
    Dir = string:trim(os:cmd("mktemp -d")),
    Lib = e2e_util:build_path("nif/bloomset/bloomset_nif"),
    Newer = nif_e2e:newer_copy(Lib, Dir),
    Stub = e2e_util:source_path("nif/bloomset/tests/bloomset.erl"),
    Modules = {nif_e2e:on_load_module(bloomset, Stub, Lib, ?SETTINGS),
               nif_e2e:on_load_module(bloomset, Stub, Newer, ?SETTINGS)},
    e2e_util:check("loaded", {module, bloomset}, nif_e2e:load(element(1, Modules))),
    First = fresh_instance_answers(),
    Callers = nif_e2e:start_callers(?CALLERS, calls(), fun allowed/2),
    {Inside, Reloads, Last} =
        lists:foldl(fun(Cycle, {InsideAcc, ReloadAcc, C}) ->
                            timer:sleep(20),
                            Now = nif_e2e:inside(bloomset, C),
                            nif_e2e:purge(bloomset),
                            Loaded = nif_e2e:load(element(1 + Cycle rem 2, Modules)),
                            Answers = fresh_instance_answers(),
                            nif_e2e:next_round(C),
                            {Now ++ InsideAcc, [{Cycle, Loaded, Answers =:= First} | ReloadAcc],
                             nif_e2e:respawn_callers(C)}
                    end, {[], [], Callers}, lists:seq(1, ?CYCLES)),
    nif_e2e:stop_callers(Last),
    e2e_util:check("every reload loaded and answered as the first load", [],
                   [R || {_, Loaded, Same} = R <- Reloads, Loaded =/= {module, bloomset} orelse not Same]),
    e2e_util:check("purged while callers were inside each call", [], [N || {N, _} <- calls()] -- Inside),
    io:format("callers inside a call at a purge: ~b~n", [length(Inside)]),
    e2e_util:check("answers of the callers", [], nif_e2e:unexpected([])),
    e2e_util:check_true("the first library still mapped", nif_e2e:mapped(Lib)),
    e2e_util:check_true("the newer library mapped", nif_e2e:mapped(Newer)),
    os:cmd("rm -rf " ++ Dir),
    e2e_util:check_true("node alive", e2e_util:node_alive()),
    e2e_util:finish().

url(I) -> "http://host-" ++ integer_to_list(I) ++ ".example/".
urls(From, N) -> [url(I) || I <- lists:seq(From, From + N - 1)].

%% What a fresh instance answers: no lists, then a list made, filled, queried, saved, loaded and
%% copied (every NIF that yields, each with a few steps).
fresh_instance_answers() ->
    Before = bloomset:islist_nif(check, url(1)),
    ok = bloomset:create_nif(check, [100, 200, 300]),
    Set = [bloomset:set_nif(check, C, urls(C * 50, 50)) || C <- [0, 1, 2]],
    Query = [bloomset:islist_nif(check, url(I)) || I <- [1, 60, 120, 999]],
    {ok, Levels} = bloomset:serialize_nif(check),
    ok = bloomset:create_nif(loaded, []),
    Load = [bloomset:deserialize_nif(loaded, Levels), bloomset:bdeserialize_nif(loaded, term_to_binary(Levels)),
            bloomset:direct_islist_nif(loaded, url(60))],
    ok = bloomset:create_nif(copied, []),
    Copy = [bloomset:copy_nif(copied, check), bloomset:islist_nif(copied, url(120))],
    Drop = [bloomset:clear_nif(loaded), bloomset:destroy_nif(copied), bloomset:destroy_nif(check),
            bloomset:destroy_nif(loaded)],
    [Before, Set, Query, Levels, Load, Copy, Drop].

%% Each caller works on lists of its own; a list that a reload took away is made again.
calls() ->
    [{create_nif, fun(I) -> bloomset:create_nif(name(create, I), [2000, 2000, 2000]) end},
     {islist_nif, fun(I) -> query(islist_nif, I) end},
     {direct_islist_nif, fun(I) -> query(direct_islist_nif, I) end},
     {set_nif, fun(I) -> on_list(name(set, I), fun(N) -> bloomset:set_nif(N, 0, urls(I, 400)) end) end},
     {destroy_nif, fun(I) -> on_list(name(destroy, I), ?DROPPED, fun(N) -> bloomset:destroy_nif(N) end) end},
     {clear_nif, fun(I) -> on_list(name(clear, I), ?DROPPED, fun(N) -> bloomset:clear_nif(N) end) end},
     {serialize_nif, fun(I) -> on_list(name(serialize, I), fun(N) -> bloomset:serialize_nif(N) end) end},
     {deserialize_nif, fun(I) -> load(deserialize_nif, I) end},
     {bdeserialize_nif, fun(I) -> load(bdeserialize_nif, I) end},
     {copy_nif, fun(I) ->
                    Source = name(source, I),
                    on_list(Source, fun(N) -> made(name(copy, I)), bloomset:copy_nif(name(copy, I), N) end)
                end}].

name(Kind, I) -> list_to_atom(atom_to_list(Kind) ++ "_" ++ integer_to_list(I)).

%% Runs F on the list, first made (of three levels, or Sizes) and filled when the name is not
%% bound.
on_list(Name, F) -> on_list(Name, [2000, 2000, 2000], F).
on_list(Name, Sizes, F) ->
    case bloomset:is_modified(Name) of
        false -> ok = bloomset:create_nif(Name, Sizes), ok = bloomset:set_nif(Name, 1, urls(1, 300));
        _ -> ok
    end,
    F(Name).

made(Name) -> ok = bloomset:create_nif(Name, [2000, 2000, 2000]).

query(Nif, I) ->
    on_list(name(Nif, I), fun(N) -> bloomset:Nif(N, lists:duplicate(5000, $u) ++ url(I)) end).

load(Nif, I) ->
    Levels = case get(levels) of
                 undefined ->
                     Source = name(list_to_atom(atom_to_list(Nif) ++ "_source"), I),
                     {ok, L} = on_list(Source, fun bloomset:serialize_nif/1),
                     put(levels, L),
                     L;
                 L -> L
             end,
    made(name(Nif, I)),
    Arg = case Nif of deserialize_nif -> Levels; bdeserialize_nif -> term_to_binary(Levels) end,
    bloomset:Nif(name(Nif, I), Arg).

%% Between a purge and the next load the module is not there (undef); a list may vanish under
%% a caller with its instance (false, or a badmatch of the caller's own making ready).
allowed(_, {error, undef}) -> true;
allowed(_, {error, {badmatch, false}}) -> true;
allowed(_, ok) -> true;
allowed(_, false) -> true;
allowed(Nif, {ok, _}) -> lists:member(Nif, [islist_nif, direct_islist_nif, serialize_nif]);
allowed(_, _) -> false.
