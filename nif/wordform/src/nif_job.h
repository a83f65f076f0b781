// wordform's long NIF calls as jobs of the shared kind (Common/NifJob.h), each slice cut by a
// work_budget of one millisecond.
#pragma once

#include "Common/NifJob.h"
#include "nif/wordform/src/library_state.h"
#include "nif/wordform/src/reaper.h"
#include "nif/wordform/src/work_budget.h"

#include <chrono>
#include <memory>

namespace wordform {

using job_args = Utils::NifJobTerms;

class nif_job : public Utils::NifJob {
public:
    // Works on until the budget is spent or the job ends. True with `answer` set when the call
    // is answered; false to go on in another slice with `args` as they are left.
    virtual bool run(ErlNifEnv* env, job_args& args, work_budget& budget, ERL_NIF_TERM& answer) = 0;

    // The instance's max_dropped_bytes: while more wait in the reaper, a slice gives them back
    // before the job goes on.
    void most_dropped(uint64_t bytes) { m_most_dropped = bytes; }

    bool work(ErlNifEnv* env, job_args& args, ERL_NIF_TERM& answer, int& percentUsed) final
    {
        work_budget budget = work_budget::timed(std::chrono::milliseconds(1));
        if (!dropped_within(m_most_dropped, budget)) {
            percentUsed = 100;
            return false;
        }
        const bool done = run(env, args, budget, answer);
        if (done && !budget.spent())
            reap(budget);  // what is left of the slice goes to dropped dictionaries
        percentUsed = done ? budget.percent_used() : 100;
        return done;
    }

private:
    uint64_t m_most_dropped = wordform_settings().max_dropped_bytes;
};

// Opens the job type of the instance being loaded; null when the runtime refuses.
inline ErlNifResourceType* open_job_type(ErlNifEnv* env)
{
    return Utils::openNifJobType(env, "lemma_core");
}

// Runs the first slice of a job of the instance `lib` and answers its result, or the scheduled
// rest. Every exception a slice raises answers badarg. `name` names the NIF in the scheduled
// slices.
inline ERL_NIF_TERM start_job(ErlNifEnv* env, const library_state& lib, const char* name,
                              std::unique_ptr<nif_job> job, job_args args)
{
    if (job)
        job->most_dropped(lib.settings.max_dropped_bytes);
    return Utils::startNifJob(env, lib.job_type, name, std::move(job), args);
}

}  // namespace wordform
