// Readers of NIF arguments. Each answers false for a term of the wrong kind.
#pragma once

#include "Common/codec/guid.h"

#include <erl_nif.h>

#include <cstddef>
#include <string>

namespace wordform {

// A GUID from a binary: its first bytes, at most 16, in memory order; the rest zero.
bool guid_of(ErlNifEnv* env, ERL_NIF_TERM term, guid_t& guid);
// A character list of at most `capacity` - 1 Latin-1 characters, or else an atom of as many.
bool short_name(ErlNifEnv* env, ERL_NIF_TERM term, char* buffer, unsigned capacity,
                std::string& name);
// A proper list of at most `most` integers 0..255 as bytes; a longer list is read no further
// than its element `most` + 1 and answers false like any other term.
bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, size_t most, std::string& bytes);
// The elements of a tuple of exactly `arity`.
bool tuple_of(ErlNifEnv* env, ERL_NIF_TERM term, int arity, const ERL_NIF_TERM*& elements);

}  // namespace wordform
