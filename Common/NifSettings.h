// A NIF library's settings from the load_info term of erlang:load_nif/2, a list of
// {Name, Integer} pairs read with the same table as the other deliverables' settings. Anything
// else in the term (another shape, a negative or non-integer value) keeps the default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <erl_nif.h>

#include "Common/Settings.h"

namespace Utils {

inline void readLoadInfo(const SettingsTable& table, ErlNifEnv* env, ERL_NIF_TERM loadInfo)
{
    std::vector<std::pair<std::string, uint64_t>> pairs;
    ERL_NIF_TERM head;
    ERL_NIF_TERM tail = loadInfo;
    while (enif_get_list_cell(env, tail, &head, &tail)) {
        int arity = 0;
        const ERL_NIF_TERM* pair = nullptr;
        char name[256];
        ErlNifUInt64 value = 0;
        if (enif_get_tuple(env, head, &arity, &pair) && arity == 2 &&
            enif_get_atom(env, pair[0], name, sizeof name, ERL_NIF_LATIN1) > 0 &&
            enif_get_uint64(env, pair[1], &value))
            pairs.emplace_back(name, value);
    }
    table.readPairs(pairs);
}

}  // namespace Utils
