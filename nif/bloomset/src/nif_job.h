// NIF calls whose work grows with their input run as resumable jobs: a step works until its
// slice is spent, then the call yields with enif_schedule_nif and the next step goes on in a
// rescheduled call of the same process. Between steps the job's state lives in a resource, so
// that the runtime frees it when the caller dies. A job that finishes in its first step needs
// no resource at all: short calls stay as cheap as before.
#pragma once

#include "nif/bloomset/src/slice.h"

#include <erl_nif.h>

#include <memory>

namespace bloomset {

class nif_job {
public:
    // Terms a job carries from step to step (the rest of a list still to read, a list being
    // built): they live on the caller's heap and are handed to each rescheduled call.
    static constexpr int max_terms = 3;

    virtual ~nif_job() = default;
    // Works while s.more() allows (always a little); true when finished, with the answer.
    // An exception ends the job with badarg.
    virtual bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) = 0;
};

// Opens the resource type of the jobs (at load); false when the runtime refuses it.
bool open_job_type(ErlNifEnv* env);

// Runs the first step of `job` on the carried terms (at most nif_job::max_terms); the
// answer, or the call rescheduled under `name` to go on.
ERL_NIF_TERM run_job(ErlNifEnv* env, const char* name, std::unique_ptr<nif_job> job,
                     ERL_NIF_TERM const* terms, int count);

// The rest of a step spent on dropped lists (reaper.h), so that memory is given back also when
// only short calls follow.
void help_reaper(slice const& s);

} // namespace bloomset
