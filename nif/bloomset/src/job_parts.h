// Pieces the jobs of nif_jobs.h share.
#pragma once

#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_filler.h"
#include "nif/bloomset/src/list_walk.h"
#include "nif/bloomset/src/nif_job.h"
#include "nif/bloomset/src/nif_jobs.h"
#include "nif/bloomset/src/reaper.h"

#include <erl_nif.h>

#include <cstdint>
#include <string>
#include <utility>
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

// The last phase of a job that dropped a list: its memory is given back, then `ok` answers.
inline bool ok_once_reaped(slice const& s, ERL_NIF_TERM ok, ERL_NIF_TERM& answer)
{
    if (!reaper::instance().work([&s] { return s.more(); }))
        return false;
    answer = ok;
    return true;
}

// Whether a walk of an argument ends the step: it yields while the walk has more to do
// (`finished` false), and a list of the wrong kind answers badarg (`finished` true).
inline bool walk_ends_step(walk w, ErlNifEnv* env, ERL_NIF_TERM& answer, bool& finished)
{
    if (w == walk::done)
        return false;
    finished = w == walk::bad;
    if (finished)
        answer = enif_make_badarg(env);
    return true;
}

// Publishes a list built privately under a name, if the name is still bound (else the list
// is dropped), then gives back the memory of what it replaced and answers `ok`.
class publisher {
public:
    publisher(registry_ptr registry, std::string name)
        : m_registry(std::move(registry)), m_name(std::move(name))
    {
    }
    bool publish(list_ptr& list, slice const& s, ERL_NIF_TERM ok, ERL_NIF_TERM& answer)
    {
        if (list) {
            m_registry->replace(m_name, std::move(list));
            list.reset();
        }
        return ok_once_reaped(s, ok, answer);
    }

private:
    registry_ptr m_registry;
    std::string m_name;
};

}  // namespace bloomset
