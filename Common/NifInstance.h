// The state of one loaded instance of a NIF library's module. A library stays mapped for the
// life of the process, and its module may be purged and loaded again (from the same file or a
// newer one) while jobs of the old instance are still running or not yet freed. So a library
// keeps nothing in globals that a load makes or an unload frees: on_load makes the instance's
// state and keeps a counted reference to it as the instance's private data, every NIF reads it
// from there, every job holds a reference of its own, and on_unload drops only the instance's
// reference. A state goes when the last of these goes, whichever that is.
#pragma once

#include <erl_nif.h>

#include <memory>
#include <utility>

namespace Utils {

template <typename State>
class NifInstance {
public:
    using Ptr = std::shared_ptr<State>;

    // In on_load: `state` becomes the loaded instance's. 0, as on_load answers, or 1 when there
    // is no state.
    static int keep(void** privData, Ptr state)
    {
        if (!state)
            return 1;
        *privData = new Ptr(std::move(state));
        return 0;
    }

    // The state of the instance whose NIF is running (never in a rescheduled slice of a job,
    // whose instance may be gone: a job holds its own reference).
    static Ptr const& of(ErlNifEnv* env) { return *static_cast<Ptr*>(enif_priv_data(env)); }

    // In on_unload: the instance lets its state go.
    static void drop(void* privData) { delete static_cast<Ptr*>(privData); }
};

}  // namespace Utils
