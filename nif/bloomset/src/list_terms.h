// The list form of a list's base levels as a term, {ok, [{ElemCount, HashCount, Filter}]},
// and the lists loaded from that form.
#pragma once

#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/nif_settings.h"

#include <erl_nif.h>

namespace bloomset {

// {ok, Levels}; false when the runtime cannot allocate a filter binary.
bool list_form(ErlNifEnv* env, fbl_t const& list, ERL_NIF_TERM& form);

// Appends one base level per element of Levels, a proper list of {ElemCount, HashCount,
// Filter}; false for any element of another shape and for levels the settings refuse.
bool load_list_form(ErlNifEnv* env, ERL_NIF_TERM levels, nif_settings const& settings,
                    fbl_t& list);

} // namespace bloomset
