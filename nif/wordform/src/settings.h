// The limits of wordform_nif, read from the load_info term of erlang:load_nif/2.
#pragma once

#include <cstdint>

namespace wordform {

struct wordform_settings {
    // Longest dictionary binary or file; a longer one answers badarg.
    uint64_t max_dict_bytes = 1073741824;
    // Most level bytes one word-list element may allocate; more answers badarg before allocating.
    // 1 GiB serves lists of up to 163 distinct weights.
    uint64_t max_build_bytes = 1073741824;
    // Longest word or phrase of a word list, in bytes; a longer one answers badarg. An item is
    // read, split and stored in one piece: a build holding one of 16384 bytes keeps its longest
    // stretch where items of 4096 keep it (1 to 3 ms of CPU), one of 32768 bytes of one-letter
    // tokens reaches 3.5 ms and one of 65536 bytes 4 to 9, so the setting goes no higher.
    static constexpr uint64_t most_word_bytes = 16384;
    uint64_t max_word_bytes = most_word_bytes;
    // Most levels of one dictionary; more answers badarg before any level is read.
    uint64_t max_dict_levels = 4096;
    // Most UTF-8 bytes of Words, the hit text a scan answers (a list of 16 bytes of the caller's
    // heap per byte): hits past it are not added.
    uint64_t max_words_bytes = 1048576;
    // Longest Japanese stretch handed to the word iterator at once. ICU's iterator takes about
    // 1 ms of CPU for 4096 units (0.15 to 0.3 us a unit), so the setting goes no higher.
    static constexpr uint64_t most_run_units = 4096;
    uint64_t max_run_units = most_run_units;
    // Most bytes of dropped memory (dictionaries, gathered bytes, blocks of builds) that may wait
    // to be given back: while more wait, the library's jobs help give them back before they go
    // on.
    uint64_t max_dropped_bytes = 1073741824;
};

}  // namespace wordform
