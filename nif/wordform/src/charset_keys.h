// Charset names to decodings: a name counts by its ASCII letters (folded) and digits only, so
// "UTF-8", "utf8" and "Utf_8" are one key. 110 keys select a decoding or a single-byte table.
#pragma once

#include "nif/wordform/src/char_tables.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace wordform {

enum class decoding : uint8_t { table, utf8, stop, utf16le, utf16be, ucs4 };

struct charset_target {
    bool selects_table;  // true: `table` with the table decoding; false: `mode`
    decoding mode;
    byte_table table;
};

// FNV-1a over the folded characters of those bytes whose entry in `table` has class 1, 17 or
// 33; every other byte is skipped.
uint64_t meta_hash_with_table(const char* text, size_t size, const char_entry* table);
uint64_t charset_key(const std::string& name);

// What a key selects; null for a key outside the table.
const charset_target* find_charset(uint64_t key);

// Every key of the table, for tests: its count and each key by index.
size_t charset_key_count();
uint64_t charset_key_at(size_t index);

}  // namespace wordform
