/*
 * Readers that turn NIF terms into plain C++ values: binaries, short names, byte lists and tuples.
 * Each one answers false instead of raising, so the caller chooses the error.
 */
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
    // Zeroed first so that a short binary leaves the tail zero. A 4-byte binary fills 4 bytes and
    // leaves 12 zero.
    std::memcpy(&guid, bin.data, std::min<size_t>(bin.size, sizeof guid));
    return true;
}

bool short_name(ErlNifEnv* env, ERL_NIF_TERM term, char* buffer, unsigned capacity,
                std::string& name)
{
    // The string is tried first, then the atom. A list too long for the buffer makes
    // enif_get_string answer a negative count, and enif_get_atom then fails on it.
    if (enif_get_string(env, term, buffer, capacity, ERL_NIF_LATIN1) <= 0 &&
        enif_get_atom(env, term, buffer, capacity, ERL_NIF_LATIN1) <= 0)
        return false;
    name = buffer;
    return true;
}

bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, size_t most, std::string& bytes)
{
    char shortest[256];  // most words: read in one go
    const int got = enif_get_string(env, term, shortest, sizeof shortest, ERL_NIF_LATIN1);
    // A positive count includes the terminating NUL: "abc" gives 4, so 3 bytes are kept.
    if (got > 0) {
        if (size_t(got) - 1 > most)
            return false;
        bytes.assign(shortest, size_t(got) - 1);
        return true;
    }
    // Zero means the term is not a Latin-1 character list; a negative count means it only did not
    // fit, and it goes on to the counted read.
    if (got == 0)
        return false;
    // Longer: counted, up to one element past the limit, before it is read.
    size_t length = 0;
    ERL_NIF_TERM rest = term, head;
    // The count stops at `most` + 1, so a very long list is never walked to its end.
    while (length <= most && enif_get_list_cell(env, rest, &head, &rest))
        ++length;
    // An improper tail fails. The length must also leave room for the NUL in enif_get_string's
    // unsigned size.
    if (length > most || length >= UINT_MAX || !enif_is_empty_list(env, rest))
        return false;
    // One extra byte for the NUL, cut off again after the read.
    bytes.resize(length + 1);
    if (enif_get_string(env, term, &bytes[0], unsigned(length) + 1, ERL_NIF_LATIN1) <= 0)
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
