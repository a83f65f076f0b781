/*
 * Builds the settings from load_info, starting from the defaults. Each entry gives a name, two
 * bounds, the current default and a setter that stores an accepted value into the returned struct.
 * The setters capture `s` by reference, so the table must be read before `s` is returned.
 */
#include "nif/wordform/src/nif_settings.h"

#include "Common/NifSettings.h"

namespace wordform {

wordform_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info)
{
    wordform_settings s;
    Utils::SettingsTable table;
    table
        .count("max_dict_bytes", 1, UINT32_MAX, s.max_dict_bytes,
               [&s](uint64_t v) { s.max_dict_bytes = v; })
        .count("max_build_bytes", 0, UINT64_MAX, s.max_build_bytes,
               [&s](uint64_t v) { s.max_build_bytes = v; })
        .count("max_word_bytes", 1, wordform_settings::most_word_bytes, s.max_word_bytes,
               [&s](uint64_t v) { s.max_word_bytes = v; })
        .count("max_dict_levels", 1, 1u << 20, s.max_dict_levels,
               [&s](uint64_t v) { s.max_dict_levels = v; })
        .count("max_words_bytes", 0, UINT64_MAX, s.max_words_bytes,
               [&s](uint64_t v) { s.max_words_bytes = v; })
        .count("max_run_units", 1, wordform_settings::most_run_units, s.max_run_units,
               [&s](uint64_t v) { s.max_run_units = v; })
        .count("max_dropped_bytes", 0, UINT64_MAX, s.max_dropped_bytes,
               [&s](uint64_t v) { s.max_dropped_bytes = v; });
    // The settings are applied here, by the setters; before this call `s` still holds only its
    // defaults.
    Utils::readLoadInfo(table, env, load_info);
    return s;
}

}  // namespace wordform
