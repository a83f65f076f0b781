// bloomset's long NIF calls as jobs of the shared kind (Common/NifJob.h): a step works until its
// slice (slice_microseconds) is spent, then the call yields and the next step goes on in a
// rescheduled call of the same process. A job that finishes in its first step needs no resource
// at all: short calls stay as cheap as before.
#pragma once

#include "Common/NifJob.h"
#include "nif/bloomset/src/library_state.h"
#include "nif/bloomset/src/slice.h"

#include <memory>
#include <utility>

namespace bloomset {

// The rest of a step spent on dropped lists (reaper.h), so that memory is given back also when
// only short calls follow.
void help_reaper(slice const& s);

class nif_job : public Utils::NifJob {
public:
    // Terms a job carries from step to step (the rest of a list still to read, a list being
    // built): they live on the caller's heap and are handed to each rescheduled call.
    static constexpr int max_terms = 3;

    // Works while s.more() allows (always a little); true when finished, with the answer.
    // An exception ends the job with badarg.
    virtual bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms,
                      ERL_NIF_TERM& answer) = 0;

    bool work(ErlNifEnv* env, Utils::NifJobTerms& terms, ERL_NIF_TERM& answer,
              int& percentUsed) final
    {
        slice const s = step_of(m_library->settings.slice_microseconds);
        const bool done = step(env, s, terms.term, answer);
        if (done)
            help_reaper(s);
        percentUsed = done ? s.percent_used() : 100;
        return done;
    }

    void begin_in(library_ptr library) { m_library = std::move(library); }

protected:
    // The atoms of the instance the job began in.
    nif_atoms const& atoms() const { return m_library->atoms; }

private:
    // The instance the job began in, held to its end: a member of the base goes after every
    // member of the job, so the lists a job holds are let go while their instance still is.
    library_ptr m_library;
};

// Opens the resource type of the jobs of the instance being loaded; null when the runtime
// refuses it.
inline ErlNifResourceType* open_job_type(ErlNifEnv* env)
{
    return Utils::openNifJobType(env, "bloomset_job");
}

// Runs the first step of `job`, begun in `library`, on the carried terms (at most
// nif_job::max_terms); the answer, or the call rescheduled under `name` to go on.
inline ERL_NIF_TERM run_job(ErlNifEnv* env, library_ptr const& library, const char* name,
                            std::unique_ptr<nif_job> job, ERL_NIF_TERM const* terms, int count)
{
    Utils::NifJobTerms carried;
    for (int i = 0; i < count && i < nif_job::max_terms; ++i)
        carried.term[carried.count++] = terms[i];
    job->begin_in(library);
    return Utils::startNifJob(env, library->job_type, name, std::move(job), carried);
}

}  // namespace bloomset
