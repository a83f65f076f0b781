/*
 * Hashes Latin-1 character lists with 64-bit FNV-1a, either at once through a 512-byte buffer or a
 * cell at a time with the state kept between steps.
 */
#include "nif/bloomset/src/list_walk.h"

#include "nif/bloomset/src/bloom_dict.h"

namespace bloomset {

walk hash_if_short(ErlNifEnv* env, ERL_NIF_TERM text, uint64_t& hash)
{
    char local[512];
    // enif_get_string returns the bytes written including the NUL, a negative number when the list
    // does not fit, and 0 for anything that is not a Latin-1 string. So got - 1 is the length, at
    // most 511.
    const int got = enif_get_string(env, text, local, sizeof local, ERL_NIF_LATIN1);
    if (got == 0)
        return walk::bad;
    if (got < 0)
        return walk::more;
    hash = get_hash(local, static_cast<size_t>(got) - 1);
    return walk::done;
}

walk latin1_hasher::run(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s)
{
    constexpr uint64_t prime = 0x100000001b3ULL;
    // The clock is read every so many codes: one code costs a few nanoseconds.
    constexpr int codes_between_clock_reads = 4096;
    // m_hash is saved at the end of each batch, so the next run resumes from the same FNV-1a
    // state.
    uint64_t h = m_hash;
    for (;;) {
        for (int i = 0; i < codes_between_clock_reads; ++i) {
            ERL_NIF_TERM head;
            bool proper;
            if (!nextListCell(env, tail, head, proper)) {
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

}  // namespace bloomset
