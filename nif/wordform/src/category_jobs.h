// The jobs of "add_categories_nif", "update_categories_nif", "set_categories_nif",
// "del_categories_nif", "clear_nif" and "clear_categories_nif": the elements of the list in order,
// each loaded, read or built in slices, stopping at the first bad one with the earlier ones kept;
// then what the call dropped is given back in slices (reaper.h) before it answers.
#pragma once

#include "nif/wordform/src/library_state.h"
#include "nif/wordform/src/nif_job.h"

#include <erl_nif.h>

namespace wordform {

// {Guid, PriorityName, {dict, Binary}} and {Guid, PriorityName, {file_dict, Path}} load a
// dictionary; {Guid, Threshold, {_, [{Word, Weight}, ...]}} builds one (an empty list only
// removes the GUID's category). Each replaces the GUID's category in one step when it is done.
ERL_NIF_TERM add_categories(ErlNifEnv* env, const char* name, library_state& lib,
                            ERL_NIF_TERM list);
ERL_NIF_TERM del_categories(ErlNifEnv* env, const char* name, library_state& lib,
                            ERL_NIF_TERM list);
// Empties the registry. Each of these calls answers once the dictionaries it dropped are given
// back.
ERL_NIF_TERM clear_categories(ErlNifEnv* env, const char* name, library_state& lib);

}  // namespace wordform
