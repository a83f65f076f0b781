#include "nif/bloomset/src/nif_job.h"

#include "nif/bloomset/src/reaper.h"

#include <algorithm>
#include <new>

namespace bloomset {

namespace {

ErlNifResourceType* job_type = nullptr;

// What a job's resource holds; the job is dropped as soon as it has answered.
struct job_holder {
    nif_job* job;
    const char* name;
};

void free_holder(ErlNifEnv*, void* object)
{
    job_holder* holder = static_cast<job_holder*>(object);
    delete holder->job;
    holder->job = nullptr;
}

ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[]);

// One step of the job in `holder`: its answer, or the call rescheduled.
ERL_NIF_TERM step(ErlNifEnv* env, job_holder* holder, ERL_NIF_TERM handle, ERL_NIF_TERM* terms,
                  int count)
{
    slice s;
    ERL_NIF_TERM answer;
    bool finished;
    try {
        finished = holder->job->step(env, s, terms, answer);
    } catch (...) {
        finished = true;
        answer = enif_make_badarg(env);
    }
    if (finished) {
        delete holder->job;
        holder->job = nullptr;
        help_reaper(s);
        enif_consume_timeslice(env, s.percent_used());
        return answer;
    }
    enif_consume_timeslice(env, 100);
    ERL_NIF_TERM argv[1 + nif_job::max_terms];
    argv[0] = handle;
    std::copy(terms, terms + count, argv + 1);
    return enif_schedule_nif(env, holder->name, 0, resume, 1 + count, argv);
}

ERL_NIF_TERM resume(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[])
{
    job_holder* holder = nullptr;
    if (argc < 1 || !enif_get_resource(env, argv[0], job_type, reinterpret_cast<void**>(&holder)) ||
        holder->job == nullptr)
        return enif_make_badarg(env);
    ERL_NIF_TERM terms[nif_job::max_terms];
    const int count = std::min(argc - 1, nif_job::max_terms);
    std::copy(argv + 1, argv + 1 + count, terms);
    return step(env, holder, argv[0], terms, count);
}

} // namespace

bool open_job_type(ErlNifEnv* env)
{
    ErlNifResourceFlags tried;
    job_type = enif_open_resource_type(env, nullptr, "bloomset_job", free_holder,
                                       static_cast<ErlNifResourceFlags>(ERL_NIF_RT_CREATE | ERL_NIF_RT_TAKEOVER),
                                       &tried);
    return job_type != nullptr;
}

ERL_NIF_TERM run_job(ErlNifEnv* env, const char* name, std::unique_ptr<nif_job> job,
                     ERL_NIF_TERM const* terms, int count)
{
    slice s;
    ERL_NIF_TERM carried[nif_job::max_terms];
    count = std::min(count, nif_job::max_terms);
    std::copy(terms, terms + count, carried);
    ERL_NIF_TERM answer;
    if (job->step(env, s, carried, answer)) {
        help_reaper(s);
        enif_consume_timeslice(env, s.percent_used());
        return answer;
    }
    void* object = enif_alloc_resource(job_type, sizeof(job_holder));
    if (object == nullptr)
        return enif_make_badarg(env);
    job_holder* holder = new (object) job_holder{job.release(), name};
    ERL_NIF_TERM handle = enif_make_resource(env, holder);
    enif_release_resource(holder);
    enif_consume_timeslice(env, 100);
    ERL_NIF_TERM argv[1 + nif_job::max_terms];
    argv[0] = handle;
    std::copy(carried, carried + count, argv + 1);
    return enif_schedule_nif(env, name, 0, resume, 1 + count, argv);
}

void help_reaper(slice const& s)
{
    if (s.more() && !reaper::instance().idle())
        reaper::instance().work([&s] { return s.more(); });
}

} // namespace bloomset
