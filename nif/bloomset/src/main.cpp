// bloomset_nif: named Bloom lists for the Erlang module "bloomset". Every NIF answers ok,
// false (a name that is not bound), {ok, ...} or raises badarg; none lets an exception out.
// The NIFs whose work grows with their input run as resumable jobs (nif_jobs.h): none holds a
// scheduler for more than about a millisecond, whatever the input.
#include "nif/bloomset/src/library_state.h"
#include "nif/bloomset/src/list_registry.h"
#include "nif/bloomset/src/nif_args.h"
#include "nif/bloomset/src/nif_job.h"
#include "nif/bloomset/src/nif_jobs.h"
#include "nif/bloomset/src/nif_settings.h"

#include "Common/NifGuard.h"
#include "Common/NifInstance.h"

#include <erl_nif.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using bloomset::atom_text;
using bloomset::library_ptr;
using bloomset::list_ptr;

// The registry, the settings, the atoms and the job type of the loaded instance of the module
// whose NIF runs. The runtime may unload an old instance after a new one has loaded (once the old
// one's last resources are gone), so each instance keeps its own as its private data, and jobs
// hold the one they began in.
using instance = Utils::NifInstance<bloomset::library_state>;

library_ptr const& library(ErlNifEnv* env) { return instance::of(env); }
bloomset::nif_atoms const& atoms(ErlNifEnv* env) { return instance::of(env)->atoms; }

// Runs body(name) for a name given as an atom; anything else is badarg.
template <typename Body>
ERL_NIF_TERM with_name(ErlNifEnv* env, ERL_NIF_TERM term, Body body)
{
    return Utils::nifGuarded(env, [&] {
        std::string name;
        if (!atom_text(env, term, name))
            return enif_make_badarg(env);
        return body(name);
    });
}

// Runs body(list) on the list bound to the name; false when the name is not bound.
template <typename Body>
ERL_NIF_TERM with_list(ErlNifEnv* env, ERL_NIF_TERM term, Body body)
{
    return with_name(env, term, [&](std::string const& name) {
        list_ptr list = library(env)->registry->find(name);
        return list ? body(list) : atoms(env).false_;
    });
}

ERL_NIF_TERM create_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        // The name is bound before the sizes are read: bad sizes leave it with no categories.
        list_ptr list = bloomset::new_list();
        library(env)->registry->bind(name, list);
        return bloomset::create_levels(env, library(env), list, argv[1]);
    });
}

ERL_NIF_TERM direct_islist_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](list_ptr const& list) {
        return bloomset::islist(env, library(env), list, argv[1]);
    });
}

ERL_NIF_TERM islist_nif(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[])
{
    return direct_islist_nif(env, argc, argv);
}

ERL_NIF_TERM set_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](list_ptr const& list) {
        ErlNifUInt64 catid;
        if (!enif_get_uint64(env, argv[1], &catid))
            return enif_make_badarg(env);
        return bloomset::set_words(env, library(env), list, catid, argv[2]);
    });
}

ERL_NIF_TERM destroy_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        library(env)->registry->unbind(name);
        return bloomset::after_reaping(env, library(env), "destroy_nif", atoms(env).ok);
    });
}

ERL_NIF_TERM clear_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        if (!library(env)->registry->replace(name, bloomset::new_list()))
            return atoms(env).false_;
        return bloomset::after_reaping(env, library(env), "clear_nif", atoms(env).ok);
    });
}

ERL_NIF_TERM serialize_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](list_ptr const& list) {
        return bloomset::serialize(env, library(env), list);
    });
}

// Only a bound name is loaded into; the new list is published when the load is whole.
ERL_NIF_TERM deserialize_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        if (!library(env)->registry->is_bound(name))
            return atoms(env).false_;
        return bloomset::deserialize(env, library(env), name, argv[1]);
    });
}

ERL_NIF_TERM bdeserialize_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    std::fputs("binary deserialize\r\n", stdout);
    std::fflush(stdout);
    return with_name(env, argv[0], [&](std::string const& name) {
        ErlNifBinary form;
        if (!enif_inspect_binary(env, argv[1], &form))
            return enif_make_badarg(env);
        if (!library(env)->registry->is_bound(name))
            return atoms(env).false_;
        return bloomset::bdeserialize(env, library(env), name, argv[1]);
    });
}

ERL_NIF_TERM copy_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& to) {
        std::string from;
        if (!atom_text(env, argv[1], from))
            return enif_make_badarg(env);
        library_ptr const& lib = library(env);
        if (!lib->registry->is_bound(to))
            return atoms(env).false_;
        list_ptr source = lib->registry->find(from);
        if (!source)
            return atoms(env).false_;
        return bloomset::copy_list(env, lib, to, source);
    });
}

ERL_NIF_TERM is_modified(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](list_ptr const& list) {
        bloomset::nif_atoms const& a = atoms(env);
        return enif_make_tuple2(env, a.ok, list->is_modified() ? a.true_ : a.false_);
    });
}

ERL_NIF_TERM reset_modified(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](list_ptr const& list) {
        list->reset_modified();
        return atoms(env).ok;
    });
}

// A reloaded module starts with no lists: each instance has a registry of its own.
int on_load(ErlNifEnv* env, void** priv_data, ERL_NIF_TERM load_info)
{
    try {
        auto state = std::make_shared<bloomset::library_state>();
        state->atoms.true_ = enif_make_atom(env, "true");
        state->atoms.false_ = enif_make_atom(env, "false");
        state->atoms.ok = enif_make_atom(env, "ok");
        state->job_type = bloomset::open_job_type(env);
        state->registry.reset(list_registry::create());
        if (state->job_type == nullptr || !state->registry)
            return 1;
        state->settings = bloomset::read_settings(env, load_info);
        return instance::keep(priv_data, std::move(state));
    } catch (...) {
        return 1;
    }
}

// The instance lets its state go; the state goes with its last job.
void on_unload(ErlNifEnv*, void* priv_data) { instance::drop(priv_data); }

ErlNifFunc nif_funcs[] = {
    {"create_nif", 2, create_nif, 0},
    {"islist_nif", 2, islist_nif, 0},
    {"direct_islist_nif", 2, direct_islist_nif, 0},
    {"set_nif", 3, set_nif, 0},
    {"destroy_nif", 1, destroy_nif, 0},
    {"clear_nif", 1, clear_nif, 0},
    {"serialize_nif", 1, serialize_nif, 0},
    {"deserialize_nif", 2, deserialize_nif, 0},
    {"bdeserialize_nif", 2, bdeserialize_nif, 0},
    {"copy_nif", 2, copy_nif, 0},
    {"is_modified", 1, is_modified, 0},
    {"reset_modified", 1, reset_modified, 0},
};

}  // namespace

ERL_NIF_INIT(bloomset, nif_funcs, on_load, nullptr, nullptr, on_unload)
