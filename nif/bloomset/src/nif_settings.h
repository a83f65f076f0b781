// Limits of bloomset_nif, read from the load_info term of erlang:load_nif/2 as a proplist:
// [{max_level_bytes, N}, {max_hash_count, K}, {max_list_bytes, B}, {max_overflow_levels, L},
// {slice_microseconds, U}]
// (Common/NifSettings.h); anything else keeps the defaults.
#pragma once

#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_sizing.h"

#include <erl_nif.h>

#include <cstdint>

namespace bloomset {

struct nif_settings {
    // create_nif refuses level sizes whose level would be larger (never above the largest
    // level the sizing can represent).
    int64_t max_level_bytes = largest_level_bytes;
    // Loaded levels with more bit positions per word are refused: each query would test them.
    uint64_t max_hash_count = 64;
    // The level bytes of one list: a create, an overflow level of set_nif or a load past it is
    // refused (three of the largest levels would take 3.7 GB).
    uint64_t max_list_bytes = 2147483648ULL;
    // Overflow levels of one category: set_nif refuses a word that needs one more.
    uint64_t max_overflow_levels = fbl_t::default_overflow_levels;
    // The part of a scheduler one step of a long NIF call may take before it yields.
    uint64_t slice_microseconds = 1000;
};

nif_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info);

}  // namespace bloomset
