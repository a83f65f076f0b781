// Limits of bloomset_nif, read from the load_info term of erlang:load_nif/2 as a proplist:
// [{max_level_bytes, N}, {max_hash_count, K}] (Common/NifSettings.h); anything else keeps the
// defaults.
#pragma once

#include "nif/bloomset/src/level_sizing.h"

#include <erl_nif.h>

#include <cstdint>

namespace bloomset {

struct nif_settings {
    // create_nif refuses level sizes whose level would be larger (never above the largest
    // level the sizing can represent).
    int64_t max_level_bytes = largest_level_bytes;
    // Loaded levels with more bit positions per word are refused: each query would test them.
    int64_t max_hash_count = 64;
};

nif_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info);

}  // namespace bloomset
