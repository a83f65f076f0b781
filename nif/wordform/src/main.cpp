// wordform_nif: category dictionaries and the text scanner for the Erlang module "lemma_core".
// Every NIF answers true, ok, {ok, {Matched, Words}} or raises badarg; none lets an exception
// out. Calls whose work grows with their input run in slices of about a millisecond.
#include "nif/wordform/src/category_jobs.h"
#include "nif/wordform/src/char_tables.h"
#include "nif/wordform/src/library_state.h"
#include "nif/wordform/src/nif_job.h"
#include "nif/wordform/src/nif_settings.h"
#include "nif/wordform/src/reaper.h"
#include "nif/wordform/src/scan_job.h"
#include "nif/wordform/src/word_splitter.h"

#include "Common/NifGuard.h"
#include "Common/NifInstance.h"

#include <erl_nif.h>

#include <memory>

namespace {

using wordform::library_state;

// The state of the loaded instance of the module whose NIF runs: each instance has its own, kept
// as its private data, so an old instance unloaded after a new one has loaded frees only its own.
using instance = Utils::NifInstance<library_state>;

library_state& lib(ErlNifEnv* env) { return *instance::of(env); }

ERL_NIF_TERM true_for_a_list(ErlNifEnv* env, ERL_NIF_TERM list)
{
    unsigned length;
    return enif_get_list_length(env, list, &length) ? lib(env).atoms.true_ : enif_make_badarg(env);
}

ERL_NIF_TERM start_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return true_for_a_list(env, argv[0]);
}

ERL_NIF_TERM load_dicts_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return true_for_a_list(env, argv[0]);
}

ERL_NIF_TERM clear_nif(ErlNifEnv* env, int, const ERL_NIF_TERM[])
{
    return Utils::nifGuarded(
        env, [&] { return wordform::clear_categories(env, "clear_nif", lib(env)); });
}

ERL_NIF_TERM set_jp_enabled_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    ErlNifUInt64 flag;
    if (!enif_get_uint64(env, argv[0], &flag))
        return enif_make_badarg(env);
    lib(env).jp_enabled.store(static_cast<uint32_t>(flag), std::memory_order_relaxed);
    return lib(env).atoms.ok;
}

ERL_NIF_TERM add_categories_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return Utils::nifGuarded(env, [&] {
        return wordform::add_categories(env, "add_categories_nif", lib(env), argv[0]);
    });
}

ERL_NIF_TERM update_categories_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return Utils::nifGuarded(env, [&] {
        return wordform::add_categories(env, "update_categories_nif", lib(env), argv[0]);
    });
}

// The registry is emptied first, also when the list turns out bad.
ERL_NIF_TERM set_categories_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return Utils::nifGuarded(env, [&] {
        lib(env).registry->clear();
        return wordform::add_categories(env, "set_categories_nif", lib(env), argv[0]);
    });
}

ERL_NIF_TERM del_categories_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return Utils::nifGuarded(env, [&] {
        return wordform::del_categories(env, "del_categories_nif", lib(env), argv[0]);
    });
}

ERL_NIF_TERM process_text_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return Utils::nifGuarded(
        env, [&] { return wordform::process_text(env, "process_text_nif", lib(env), argv); });
}

// The library stays mapped across purges and reloads of the module, and each load makes a new
// instance state: the reloaded module starts with no categories and splitting off, while the
// jobs of an old instance go on with what they hold.
int on_load(ErlNifEnv* env, void** priv_data, ERL_NIF_TERM load_info)
{
    try {
        auto state = std::make_shared<library_state>();
        state->atoms.true_ = enif_make_atom(env, "true");
        state->atoms.ok = enif_make_atom(env, "ok");
        state->settings = wordform::read_settings(env, load_info);
        state->job_type = wordform::open_job_type(env);
        if (state->job_type == nullptr)
            return 1;
        wordform::build_char_tables();
        wordform::word_splitter::warm_up();
        return instance::keep(priv_data, std::move(state));
    } catch (...) {
        return 1;
    }
}

// The instance lets its state go; jobs still running keep what they hold. What waits in the
// reaper, and what those jobs drop later, the library's thread gives back (reaper.h), off this
// scheduler.
void on_unload(ErlNifEnv*, void* priv_data) { instance::drop(priv_data); }

ErlNifFunc nif_funcs[] = {
    {"start_nif", 1, start_nif, 0},
    {"load_dicts_nif", 1, load_dicts_nif, 0},
    {"clear_nif", 0, clear_nif, 0},
    {"set_jp_enabled_nif", 1, set_jp_enabled_nif, 0},
    {"set_categories_nif", 1, set_categories_nif, 0},
    {"add_categories_nif", 1, add_categories_nif, 0},
    {"update_categories_nif", 1, update_categories_nif, 0},
    {"del_categories_nif", 1, del_categories_nif, 0},
    {"clear_categories_nif", 0, clear_nif, 0},
    {"process_text_nif", 4, process_text_nif, 0},
};

}  // namespace

ERL_NIF_INIT(lemma_core, nif_funcs, on_load, nullptr, nullptr, on_unload)
