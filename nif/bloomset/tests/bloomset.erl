%% The module the bloomset_nif library is loaded into by the end-to-end test and the benchmark.
-module(bloomset).
-export([load/2,
         create_nif/2, islist_nif/2, direct_islist_nif/2, set_nif/3, destroy_nif/1,
         clear_nif/1, serialize_nif/1, deserialize_nif/2, bdeserialize_nif/2, copy_nif/2,
         is_modified/1, reset_modified/1]).

load(Path, LoadInfo) -> erlang:load_nif(Path, LoadInfo).

create_nif(_Name, _LevelSizes) -> erlang:nif_error(nif_not_loaded).
islist_nif(_Name, _Url) -> erlang:nif_error(nif_not_loaded).
direct_islist_nif(_Name, _Url) -> erlang:nif_error(nif_not_loaded).
set_nif(_Name, _CatId, _Words) -> erlang:nif_error(nif_not_loaded).
destroy_nif(_Name) -> erlang:nif_error(nif_not_loaded).
clear_nif(_Name) -> erlang:nif_error(nif_not_loaded).
serialize_nif(_Name) -> erlang:nif_error(nif_not_loaded).
deserialize_nif(_Name, _Levels) -> erlang:nif_error(nif_not_loaded).
bdeserialize_nif(_Name, _Binary) -> erlang:nif_error(nif_not_loaded).
copy_nif(_NameTo, _NameFrom) -> erlang:nif_error(nif_not_loaded).
is_modified(_Name) -> erlang:nif_error(nif_not_loaded).
reset_modified(_Name) -> erlang:nif_error(nif_not_loaded).
