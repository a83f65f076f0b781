%% The module the resolver_nif library is loaded into by the end-to-end test.
-module(resolver_nif).
-export([load/2, get_dns_list_nif/0]).

load(Path, LoadInfo) -> erlang:load_nif(Path, LoadInfo).

get_dns_list_nif() -> erlang:nif_error(nif_not_loaded).
