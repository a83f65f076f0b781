// The character tables of the scanner. Every lookup gives a 32-bit entry: the folded (lower-case)
// character in bits 8 to 23 and a class in bits 0 to 7 (in table_unicode_lower a script group
// instead); the entry 0 is a separator.
#pragma once

#include <cstdint>

namespace wordform {

using char_entry = int32_t;

enum char_class : int {
    class_separator = 0,
    class_letter = 1,
    class_tag_open = 2,
    class_tag_close = 3,
    class_ref_open = 4,
    class_ref_close = 5,
    class_numeric_sign = 6,
    class_japanese = 17,
    class_digit = 33,
};

constexpr char16_t entry_char(char_entry e)
{
    return static_cast<char16_t>(static_cast<uint32_t>(e) >> 8);
}
constexpr int entry_class(char_entry e) { return e & 0xFF; }
constexpr char_entry make_entry(uint32_t ch, int cls)
{
    return static_cast<char_entry>((ch << 8) | unsigned(cls));
}

// The single-byte tables, each 256 entries indexed by the byte.
enum class byte_table : uint8_t {
    ansi,
    cp866,
    koi8r,
    iso_8859_5,
    iso_8859_6,
    cp1251,
    cp1250,
    iso8859_1,
    cp1252,
    windows_1256,
};

const char_entry* table_of(byte_table id);
// ASCII letters folded to lower case (class 1) and ASCII digits (class 33): charset-name keys.
const char_entry* table_ansi_numbers();
// 65536 entries by UTF-16 unit: the unit's lower-case form and its script group.
const char_entry* table_unicode_lower();
// The Unicode lookup of every unit: the folded unit with class 1 (groups Latin, German, Russian,
// Arabic, Spanish, French, Kazakh, Vietnamese) or class 17 (kana, ideographs), else 0.
const char_entry* unicode_classes();

// Builds the tables now rather than on first use (the library does it on load).
void build_char_tables();

}  // namespace wordform
