/*
 * Reads an atom's text by sizing the string to its Latin-1 length plus the NUL that enif_get_atom
 * writes, then trimming that NUL off.
 */
#include "nif/bloomset/src/nif_args.h"

namespace bloomset {

bool atom_text(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text)
{
    unsigned length;
    if (!enif_get_atom_length(env, term, &length, ERL_NIF_LATIN1))
        return false;
    text.resize(length + 1);
    if (enif_get_atom(env, term, &text[0], length + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    text.resize(length);
    return true;
}

}  // namespace bloomset
