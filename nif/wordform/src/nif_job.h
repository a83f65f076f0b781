// NIF calls whose work grows with their input run as jobs in slices of about a millisecond on
// the calling normal scheduler: each slice reports the time it took and schedules the next with
// enif_schedule_nif. Between slices the job lives in a resource of the library's type, whose
// destructor frees it also when the caller dies; the terms it still needs travel as the
// arguments of the next slice (terms kept anywhere else are not valid in a later call).
#pragma once

#include "nif/wordform/src/work_budget.h"

#include <erl_nif.h>

#include <memory>

namespace wordform {

struct job_args {
    static constexpr int capacity = 4;
    ERL_NIF_TERM term[capacity];
    int count = 0;
};

class nif_job {
public:
    virtual ~nif_job() = default;
    // Works on until the budget is spent or the job ends. True with `answer` set when the call
    // is answered; false to go on in another slice with `args` as they are left.
    virtual bool run(ErlNifEnv* env, job_args& args, work_budget& budget, ERL_NIF_TERM& answer) = 0;
};

// Opens the library's resource type (on load); false when the runtime refuses.
bool open_job_type(ErlNifEnv* env);

// Runs the first slice of a job and answers its result, or the scheduled rest. Every exception
// a slice raises answers badarg. `name` names the NIF in the scheduled slices.
ERL_NIF_TERM start_job(ErlNifEnv* env, const char* name, std::unique_ptr<nif_job> job, job_args args);

}  // namespace wordform
