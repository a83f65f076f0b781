#include "nif/wordform/src/nif_terms.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace wordform {

bool guid_of(ErlNifEnv* env, ERL_NIF_TERM term, guid_t& guid)
{
    ErlNifBinary bin;
    if (!enif_inspect_binary(env, term, &bin))
        return false;
    guid = guid_t();
    std::memcpy(&guid, bin.data, std::min<size_t>(bin.size, sizeof guid));
    return true;
}

bool short_name(ErlNifEnv* env, ERL_NIF_TERM term, char* buffer, unsigned capacity, std::string& name)
{
    if (enif_get_string(env, term, buffer, capacity, ERL_NIF_LATIN1) <= 0 &&
        enif_get_atom(env, term, buffer, capacity, ERL_NIF_LATIN1) <= 0)
        return false;
    name = buffer;
    return true;
}

bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, std::string& bytes)
{
    unsigned length;
    if (!enif_get_list_length(env, term, &length) || length == UINT_MAX)
        return false;
    bytes.resize(size_t(length) + 1);
    if (enif_get_string(env, term, &bytes[0], length + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    bytes.resize(length);
    return true;
}

bool tuple_of(ErlNifEnv* env, ERL_NIF_TERM term, int arity, const ERL_NIF_TERM*& elements)
{
    int got = 0;
    return enif_get_tuple(env, term, &got, &elements) && got == arity;
}

}  // namespace wordform
