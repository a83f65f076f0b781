/*
 * Runs a long call in slices of about one millisecond of work. The first slice runs inside the
 * calling NIF; a job that does not finish there moves into a resource, whose term, followed by the
 * job's argument terms, is handed to enif_schedule_nif so that resume runs the next slice under
 * the same NIF name. Each slice either answers or schedules itself again. A finished job, or one
 * that throws, is freed at once rather than when its term is collected.
 */
#include "nif/wordform/src/nif_job.h"

#include <chrono>

namespace wordform {
namespace {

constexpr auto slice_time = std::chrono::milliseconds(1);

ErlNifResourceType* job_type = nullptr;

// The body of a job resource. `job` is null once the job has finished, so a later resume of the
// same term answers badarg.
struct job_slot {
    nif_job* job;
    const char* name;
};

// Both the resource destructor and the direct call on finish go through here; nulling `job` makes
// the second call delete nothing.
void destroy_slot(ErlNifEnv*, void* object)
{
    job_slot* slot = static_cast<job_slot*>(object);
    delete slot->job;
    slot->job = nullptr;
}

ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[]);

// One slice. `owned` holds a job that is not in a resource yet (the first slice).
ERL_NIF_TERM run_slice(ErlNifEnv* env, const char* name, nif_job& job, job_slot* slot, ERL_NIF_TERM resource,
                       job_args& args, std::unique_ptr<nif_job>* owned)
{
    work_budget budget = work_budget::timed(slice_time);
    ERL_NIF_TERM answer;
    bool done;
    try {
        // Any exception ends the job with badarg, so no exception reaches the runtime.
        done = job.run(env, args, budget, answer);
    } catch (...) {
        done = true;
        answer = enif_make_badarg(env);
    }
    if (done) {
        // Null on the first slice, because no resource exists until a slice leaves work over.
        if (slot != nullptr)
            destroy_slot(env, slot);  // free what the job holds now, not when the term is collected
        enif_consume_timeslice(env, budget.percent_used());
        return answer;
    }
    if (owned != nullptr) {
        // Only an unfinished first slice makes a resource. If the allocation fails, the job is
        // still in `owned` and start_job's unique_ptr frees it.
        slot = static_cast<job_slot*>(enif_alloc_resource(job_type, sizeof(job_slot)));
        if (slot == nullptr)
            return enif_make_badarg(env);
        slot->job = owned->release();
        slot->name = name;
        resource = enif_make_resource(env, slot);
        // From here the term holds the only reference, so the slot lives as long as the scheduled
        // call keeps the term.
        enif_release_resource(slot);
    }
    // An unfinished slice reports its whole timeslice as used.
    enif_consume_timeslice(env, 100);
    // The resource goes first and the job's terms after it, so resume can rebuild `args`; capacity
    // bounds their count.
    ERL_NIF_TERM argv[1 + job_args::capacity];
    argv[0] = resource;
    for (int i = 0; i < args.count; ++i)
        argv[1 + i] = args.term[i];
    return enif_schedule_nif(env, name, 0, resume, 1 + args.count, argv);
}

ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[])
{
    void* object = nullptr;
    // Rejects a term that is not this job type, and an argument count run_slice could not have
    // made.
    if (argc < 1 || argc > 1 + job_args::capacity || !enif_get_resource(env, argv[0], job_type, &object))
        return enif_make_badarg(env);
    job_slot* slot = static_cast<job_slot*>(object);
    if (slot->job == nullptr)
        return enif_make_badarg(env);
    job_args args;
    args.count = argc - 1;
    for (int i = 0; i < args.count; ++i)
        args.term[i] = argv[1 + i];
    return run_slice(env, slot->name, *slot->job, slot, argv[0], args, nullptr);
}

}  // namespace

bool open_job_type(ErlNifEnv* env)
{
    // TAKEOVER lets a reloaded module take over the existing type of the same name.
    job_type = enif_open_resource_type(env, nullptr, "lemma_core", destroy_slot,
                                       static_cast<ErlNifResourceFlags>(ERL_NIF_RT_CREATE | ERL_NIF_RT_TAKEOVER),
                                       nullptr);
    return job_type != nullptr;
}

ERL_NIF_TERM start_job(ErlNifEnv* env, const char* name, std::unique_ptr<nif_job> job, job_args args)
{
    if (!job)
        return enif_make_badarg(env);
    // The reference is taken while `job` still owns the object; ownership passes to a resource
    // only if the first slice does not finish.
    nif_job& running = *job;
    return run_slice(env, name, running, nullptr, 0, args, &job);
}

}  // namespace wordform
