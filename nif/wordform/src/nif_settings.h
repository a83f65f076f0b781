// wordform_nif's settings from load_info: [{max_dict_bytes, N}, {max_build_bytes, N},
// {max_word_bytes, N}, {max_dict_levels, N}, {max_words_bytes, N}, {max_run_units, N},
// {max_dropped_bytes, N}]; anything else keeps the defaults.
#pragma once

#include "nif/wordform/src/settings.h"

#include <erl_nif.h>

namespace wordform {

wordform_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info);

}  // namespace wordform
