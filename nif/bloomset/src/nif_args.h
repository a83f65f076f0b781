// Names of the lists: atoms, read as their Latin-1 text. The other arguments are read where
// they are used, a piece at a time (list_walk.h).
#pragma once

#include <erl_nif.h>

#include <string>

namespace bloomset {

// The atom's Latin-1 text; false for a term that is not an atom.
bool atom_text(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text);

}  // namespace bloomset
