%% The module the wordform_nif library is loaded into by the end-to-end test, the benchmark and
%% the demonstration.
-module(lemma_core).
-export([load/2,
         start_nif/1, load_dicts_nif/1, clear_nif/0, set_jp_enabled_nif/1,
         set_categories_nif/1, add_categories_nif/1, update_categories_nif/1,
         del_categories_nif/1, clear_categories_nif/0, process_text_nif/4]).

load(Path, LoadInfo) -> erlang:load_nif(Path, LoadInfo).

start_nif(_List) -> erlang:nif_error(nif_not_loaded).
load_dicts_nif(_List) -> erlang:nif_error(nif_not_loaded).
clear_nif() -> erlang:nif_error(nif_not_loaded).
set_jp_enabled_nif(_Flag) -> erlang:nif_error(nif_not_loaded).
set_categories_nif(_List) -> erlang:nif_error(nif_not_loaded).
add_categories_nif(_List) -> erlang:nif_error(nif_not_loaded).
update_categories_nif(_List) -> erlang:nif_error(nif_not_loaded).
del_categories_nif(_List) -> erlang:nif_error(nif_not_loaded).
clear_categories_nif() -> erlang:nif_error(nif_not_loaded).
process_text_nif(_Guids, _Text, _Charset, _Extra) -> erlang:nif_error(nif_not_loaded).
