// The last line of defence of a NIF: whatever its body throws (out of memory included) becomes
// badarg, so that no exception ever reaches the runtime.
#pragma once

#include <erl_nif.h>

namespace Utils {

template <typename Body>
ERL_NIF_TERM nifGuarded(ErlNifEnv* env, Body body)
{
    try {
        return body();
    } catch (...) {
        return enif_make_badarg(env);
    }
}

}  // namespace Utils
