// NIF calls whose work grows with their input run as jobs cut into slices of about a
// millisecond on the calling normal scheduler: each slice reports the share of the runtime's
// timeslice it took and schedules the next with enif_schedule_nif. Between slices the job lives
// in a resource of the library's job type, whose destructor frees it also when the caller dies;
// the terms it still needs travel as the arguments of the next slice (terms kept anywhere else
// are not valid in a later call). A job answered in its first slice needs no resource at all.
// Each library cuts the slices of its jobs (NifJob::work) with the shared budget (NifBudget.h).
//
// Every load of a library into a new instance of its module opens a job type of its own, and a
// job begun under an instance that has since been purged may still have slices to run: so the
// type a job's resource was made with travels with the job to each of its slices, and nothing
// here lives in a static that a later load would change. The library stays mapped for the life
// of the process (the NIF recipe links it so), so the resumed function and the destructor stay
// valid whichever instance comes and goes.
#pragma once

#include "Common/NifBudget.h"

#include <erl_nif.h>

#include <cstdint>
#include <memory>

namespace Utils {

// The terms a job carries from slice to slice: they live on the caller's heap.
struct NifJobTerms {
    static constexpr int capacity = 4;
    ERL_NIF_TERM term[capacity] = {};
    int count = 0;
};

class NifJob {
public:
    virtual ~NifJob() = default;
    // Works for about a slice. True with `answer` set when the call is answered; false to go on
    // in another slice with `terms` as they are left. `percentUsed` (1 to 100) is the share of
    // the runtime's timeslice spent. An exception answers badarg.
    virtual bool work(ErlNifEnv* env, NifJobTerms& terms, ERL_NIF_TERM& answer,
                      int& percentUsed) = 0;
};

namespace nif_job_detail {

// The arguments of a rescheduled slice before the job's own terms: its resource and the type of
// that resource.
constexpr int carriedArgs = 2;

struct Slot {
    NifJob* job;
    const char* name;
};

inline void freeSlot(ErlNifEnv*, void* object)
{
    Slot* slot = static_cast<Slot*>(object);
    delete slot->job;
    slot->job = nullptr;
}

inline ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[]);

// One slice of `job`. `owned` holds a job that is in no resource yet (the first slice), to be
// put in one of `type`; `slot` and `resource` name the one it is in otherwise.
inline ERL_NIF_TERM runSlice(ErlNifEnv* env, ErlNifResourceType* type, const char* name,
                             NifJob& job, Slot* slot, ERL_NIF_TERM resource, NifJobTerms& terms,
                             std::unique_ptr<NifJob>* owned)
{
    ERL_NIF_TERM answer;
    int percentUsed = 100;
    bool done;
    try {
        done = job.work(env, terms, answer, percentUsed);
    } catch (...) {
        done = true;
        answer = enif_make_badarg(env);
    }
    if (done) {
        if (slot != nullptr)
            freeSlot(env, slot);  // what the job holds goes now, not when the term is collected
        enif_consume_timeslice(env, percentUsed < 1 ? 1 : percentUsed > 100 ? 100 : percentUsed);
        return answer;
    }
    if (owned != nullptr) {
        slot = static_cast<Slot*>(enif_alloc_resource(type, sizeof(Slot)));
        if (slot == nullptr)
            return enif_make_badarg(env);
        slot->job = owned->release();
        slot->name = name;
        resource = enif_make_resource(env, slot);
        enif_release_resource(slot);
    }
    enif_consume_timeslice(env, 100);
    // The type lives while a resource of it does, and the resource is the first argument.
    ERL_NIF_TERM argv[carriedArgs + NifJobTerms::capacity];
    argv[0] = resource;
    argv[1] = enif_make_uint64(env, reinterpret_cast<uintptr_t>(type));
    for (int i = 0; i < terms.count; ++i)
        argv[carriedArgs + i] = terms.term[i];
    return enif_schedule_nif(env, name, 0, resume, carriedArgs + terms.count, argv);
}

inline ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[])
{
    ErlNifUInt64 typeBits = 0;
    void* object = nullptr;
    if (argc < carriedArgs || argc > carriedArgs + NifJobTerms::capacity ||
        !enif_get_uint64(env, argv[1], &typeBits))
        return enif_make_badarg(env);
    ErlNifResourceType* type =
        reinterpret_cast<ErlNifResourceType*>(static_cast<uintptr_t>(typeBits));
    if (!enif_get_resource(env, argv[0], type, &object))
        return enif_make_badarg(env);
    Slot* slot = static_cast<Slot*>(object);
    if (slot->job == nullptr)
        return enif_make_badarg(env);
    NifJobTerms terms;
    terms.count = argc - carriedArgs;
    for (int i = 0; i < terms.count; ++i)
        terms.term[i] = argv[carriedArgs + i];
    return runSlice(env, type, slot->name, *slot->job, slot, argv[0], terms, nullptr);
}

}  // namespace nif_job_detail

// Opens the job type of the instance being loaded under `typeName` (in on_load; a type of an
// instance purged earlier is no longer found, so this makes a new one); null when the runtime
// refuses it. The instance keeps it for the jobs it starts.
inline ErlNifResourceType* openNifJobType(ErlNifEnv* env, const char* typeName)
{
    return enif_open_resource_type(
        env, nullptr, typeName, nif_job_detail::freeSlot,
        static_cast<ErlNifResourceFlags>(ERL_NIF_RT_CREATE | ERL_NIF_RT_TAKEOVER), nullptr);
}

// Runs the first slice of `job` and answers its result, or the rest scheduled under `name` with
// the job in a resource of `type` (the calling instance's).
inline ERL_NIF_TERM startNifJob(ErlNifEnv* env, ErlNifResourceType* type, const char* name,
                                std::unique_ptr<NifJob> job, NifJobTerms terms)
{
    if (!job || type == nullptr)
        return enif_make_badarg(env);
    NifJob& running = *job;
    return nif_job_detail::runSlice(env, type, name, running, nullptr, 0, terms, &job);
}

}  // namespace Utils
