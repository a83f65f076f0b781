// Pieces the jobs of nif_jobs.h share.
#pragma once

#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_filler.h"
#include "nif/bloomset/src/nif_job.h"
#include "nif/bloomset/src/reaper.h"

#include <erl_nif.h>

#include <cstdint>
#include <vector>

namespace bloomset {

// A list term of `count` elements built from the last one back, while the step has time: the
// list so far is a carried term. make(i) gives element i.
class backward_list {
public:
    explicit backward_list(size_t count) : m_left(count) {}

    template <typename Make>
    bool build(ErlNifEnv* env, ERL_NIF_TERM& list, slice const& s, Make make)
    {
        constexpr int cells_between_clock_reads = 1024;
        while (m_left > 0) {
            for (int i = 0; i < cells_between_clock_reads && m_left > 0; ++i) {
                --m_left;
                list = enif_make_list_cell(env, make(m_left), list);
            }
            if (m_left > 0 && !s.more())
                return false;
        }
        return true;
    }

private:
    size_t m_left;
};

// The last phase of a job that dropped a list: its memory is given back before the answer.
inline bool reaped(slice const& s)
{
    return reaper::instance().work([&s] { return s.more(); });
}

} // namespace bloomset
