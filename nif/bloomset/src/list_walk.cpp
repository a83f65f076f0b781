#include "nif/bloomset/src/list_walk.h"

namespace bloomset {

walk latin1_hasher::run(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s)
{
    constexpr uint64_t prime = 0x100000001b3ULL;
    // The clock is read every so many codes: one code costs a few nanoseconds.
    constexpr int codes_between_clock_reads = 4096;
    uint64_t h = m_hash;
    for (;;) {
        for (int i = 0; i < codes_between_clock_reads; ++i) {
            ERL_NIF_TERM head;
            bool proper;
            if (!next_cell(env, tail, head, proper)) {
                m_hash = h;
                return proper ? walk::done : walk::bad;
            }
            int code;
            if (!enif_get_int(env, head, &code) || code < 0 || code > 255)
                return walk::bad;
            h = (h ^ static_cast<uint64_t>(code)) * prime;
        }
        m_hash = h;
        if (!s.more())
            return walk::more;
    }
}

} // namespace bloomset
