// bloomset_nif: named Bloom lists for the Erlang module "bloomset". Every NIF answers ok,
// false (a name that is not bound), {ok, ...} or raises badarg; none lets an exception out.
#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_form.h"
#include "nif/bloomset/src/list_registry.h"
#include "nif/bloomset/src/list_terms.h"
#include "nif/bloomset/src/nif_args.h"
#include "nif/bloomset/src/nif_settings.h"

#include "Common/NifGuard.h"

#include <erl_nif.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using bloomset::atom_text;
using list_ptr = list_registry::list_ptr;

// The registry and the settings, made by on_load and freed when the library is unloaded.
struct GlobalContext {
    std::unique_ptr<list_registry> registry;
    bloomset::nif_settings settings;
};
GlobalContext* gbl = nullptr;

ERL_NIF_TERM ATOM_TRUE;
ERL_NIF_TERM ATOM_FALSE;
ERL_NIF_TERM ATOM_OK;

list_registry& registry() { return *gbl->registry; }

ERL_NIF_TERM make_ok(ErlNifEnv* env, ERL_NIF_TERM value)
{
    return enif_make_tuple2(env, ATOM_OK, value);
}

ERL_NIF_TERM categories_term(ErlNifEnv* env, std::vector<uint64_t> const& cats)
{
    ERL_NIF_TERM list = enif_make_list(env, 0);
    for (auto it = cats.rbegin(); it != cats.rend(); ++it)
        list = enif_make_list_cell(env, enif_make_uint64(env, *it), list);
    return list;
}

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
        list_ptr list = registry().find(name);
        return list ? body(*list) : ATOM_FALSE;
    });
}

ERL_NIF_TERM create_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        // The name is bound before the sizes are read: bad sizes leave it with no categories.
        list_ptr list = std::make_shared<fbl_t>();
        registry().bind(name, list);
        std::vector<uint64_t> sizes;
        if (!bloomset::uint64_list(env, argv[1], sizes) ||
            !list->create(sizes, gbl->settings.max_level_bytes))
            return enif_make_badarg(env);
        return ATOM_OK;
    });
}

ERL_NIF_TERM direct_islist_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](fbl_t& list) {
        bloomset::latin1_text url;
        if (!url.read(env, argv[1]))
            return enif_make_badarg(env);
        std::vector<uint64_t> cats;
        list.ismatch(cats, url.data(), url.size());
        return make_ok(env, categories_term(env, cats));
    });
}

ERL_NIF_TERM islist_nif(ErlNifEnv* env, int argc, const ERL_NIF_TERM argv[])
{
    return direct_islist_nif(env, argc, argv);
}

ERL_NIF_TERM set_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](fbl_t& list) {
        ErlNifUInt64 catid;
        std::vector<std::string> words;
        if (!enif_get_uint64(env, argv[1], &catid) || !bloomset::latin1_lists(env, argv[2], words))
            return enif_make_badarg(env);
        list.set(catid, words);  // an unknown category stores nothing and is still ok
        return ATOM_OK;
    });
}

ERL_NIF_TERM destroy_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        registry().unbind(name);
        return ATOM_OK;
    });
}

ERL_NIF_TERM clear_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        return registry().replace(name, std::make_shared<fbl_t>()) ? ATOM_OK : ATOM_FALSE;
    });
}

ERL_NIF_TERM serialize_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](fbl_t& list) {
        ERL_NIF_TERM form;
        return bloomset::list_form(env, list, form) ? form : enif_make_badarg(env);
    });
}

// A loaded list is built privately and published at the end, so a concurrent query sees the
// old list or the whole new one; it is dropped when the name was unbound meanwhile. Only a
// bound name is loaded into.
template <typename Load>
ERL_NIF_TERM load_into(ErlNifEnv* env, std::string const& name, Load load)
{
    if (!registry().is_bound(name))
        return ATOM_FALSE;
    list_ptr list = std::make_shared<fbl_t>();
    if (!load(*list))
        return enif_make_badarg(env);
    registry().replace(name, std::move(list));
    return ATOM_OK;
}

ERL_NIF_TERM deserialize_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& name) {
        return load_into(env, name, [&](fbl_t& list) {
            return bloomset::load_list_form(env, argv[1], gbl->settings, list);
        });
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
        return load_into(env, name, [&](fbl_t& list) {
            std::vector<level_t> levels;
            return read_binary_form(form.data, form.size, levels) &&
                   load_binary_levels(levels, gbl->settings.max_hash_count, list);
        });
    });
}

ERL_NIF_TERM copy_nif(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_name(env, argv[0], [&](std::string const& to) {
        std::string from;
        if (!atom_text(env, argv[1], from))
            return enif_make_badarg(env);
        list_ptr source = registry().find(from);
        if (!source)
            return ATOM_FALSE;
        return load_into(env, to, [&](fbl_t& list) {
            list.copy_from(*source);
            return true;
        });
    });
}

ERL_NIF_TERM is_modified(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](fbl_t& list) {
        return make_ok(env, list.is_modified() ? ATOM_TRUE : ATOM_FALSE);
    });
}

ERL_NIF_TERM reset_modified(ErlNifEnv* env, int, const ERL_NIF_TERM argv[])
{
    return with_list(env, argv[0], [&](fbl_t& list) {
        list.reset_modified();
        return ATOM_OK;
    });
}

// The library may stay mapped across a purge and reload of the module: whatever a previous
// load left is reset, so the reloaded module starts with no lists.
int on_load(ErlNifEnv* env, void**, ERL_NIF_TERM load_info)
{
    try {
        if (gbl == nullptr) {
            std::unique_ptr<GlobalContext> context(new GlobalContext);
            context->registry.reset(list_registry::create());
            if (!context->registry)
                return 1;
            gbl = context.release();
        } else {
            gbl->registry->clear();
        }
        gbl->settings = bloomset::read_settings(env, load_info);
    } catch (...) {
        return 1;
    }
    ATOM_TRUE = enif_make_atom(env, "true");
    ATOM_FALSE = enif_make_atom(env, "false");
    ATOM_OK = enif_make_atom(env, "ok");
    return 0;
}

void on_unload(ErlNifEnv*, void*)
{
    delete gbl;
    gbl = nullptr;
}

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

} // namespace

ERL_NIF_INIT(bloomset, nif_funcs, on_load, nullptr, nullptr, on_unload)
