#include "nif/bloomset/src/nif_settings.h"

#include <algorithm>
#include <cstring>

namespace bloomset {

namespace {

bool setting_value(ErlNifEnv* env, ERL_NIF_TERM item, const char* name, int64_t& value)
{
    int arity;
    const ERL_NIF_TERM* pair;
    char atom[32];
    ErlNifSInt64 number;
    if (!enif_get_tuple(env, item, &arity, &pair) || arity != 2 ||
        enif_get_atom(env, pair[0], atom, sizeof atom, ERL_NIF_LATIN1) <= 0 ||
        std::strcmp(atom, name) != 0 || !enif_get_int64(env, pair[1], &number))
        return false;
    value = number;
    return true;
}

} // namespace

nif_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info)
{
    nif_settings settings;
    ERL_NIF_TERM head;
    ERL_NIF_TERM tail = load_info;
    while (enif_get_list_cell(env, tail, &head, &tail)) {
        setting_value(env, head, "max_level_bytes", settings.max_level_bytes);
        setting_value(env, head, "max_hash_count", settings.max_hash_count);
    }
    settings.max_level_bytes = std::min<int64_t>(settings.max_level_bytes, largest_level_bytes);
    return settings;
}

} // namespace bloomset
