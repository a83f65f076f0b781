/*
 * Starts from the struct's defaults and lets the load_info proplist override each named limit
 * within its range.
 */
#include "nif/bloomset/src/nif_settings.h"

#include "Common/NifSettings.h"

namespace bloomset {

nif_settings read_settings(ErlNifEnv* env, ERL_NIF_TERM load_info)
{
    nif_settings settings;
    Utils::SettingsTable table;
    // After each key come its lowest and highest values and its default, the field's own initial
    // value. max_level_bytes is capped at largest_level_bytes, the int64_t default, so its cast
    // cannot overflow.
    table
        .count("max_level_bytes", 0, largest_level_bytes, largest_level_bytes,
               [&settings](uint64_t v) { settings.max_level_bytes = static_cast<int64_t>(v); })
        .count("max_hash_count", 0, INT64_MAX, settings.max_hash_count,
               [&settings](uint64_t v) { settings.max_hash_count = v; })
        .count("max_list_bytes", 0, UINT64_MAX, settings.max_list_bytes,
               [&settings](uint64_t v) { settings.max_list_bytes = v; })
        .count("max_overflow_levels", 0, UINT64_MAX, settings.max_overflow_levels,
               [&settings](uint64_t v) { settings.max_overflow_levels = v; })
        .count(
            "slice_microseconds", 1, 100000, settings.slice_microseconds,
            [&settings](uint64_t v) { settings.slice_microseconds = v; },
            Utils::SettingsTable::Raise);
    Utils::readLoadInfo(table, env, load_info);
    return settings;
}

}  // namespace bloomset
