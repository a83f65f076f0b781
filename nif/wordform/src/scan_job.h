// The job of "process_text_nif": the GUIDs looked up, the text scanned, and the answer
// {ok, {Matched, Words}} built, each in slices.
#pragma once

#include "nif/wordform/src/library_state.h"

#include <erl_nif.h>

namespace wordform {

ERL_NIF_TERM process_text(ErlNifEnv* env, const char* name, library_state& lib,
                          const ERL_NIF_TERM argv[]);

}  // namespace wordform
