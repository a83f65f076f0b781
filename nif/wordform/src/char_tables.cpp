/*
 * Builds, once per process, the scanner's character tables: ten 256-entry byte tables, a
 * letters-and-digits table for charset names, and two 65536-entry tables indexed by UTF-16 unit.
 * Every byte table starts from the same ASCII half, with letters folded, digits, and the markup
 * signs < > & ; # each given a class. A listed set of upper-half bytes is then decoded through an
 * ICU converter and stored lower-cased as letters. The Unicode table records a script group per
 * unit, and the lookup table is derived from it by turning groups into class_letter or
 * class_japanese. The public functions return pointers into one function-local static, built on
 * first use or by build_char_tables.
 */
#include "nif/wordform/src/char_tables.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace wordform {
namespace {

// Script groups are stored in the class byte of table_unicode_lower entries, and lookup turns them
// into char_class values. group_invisible maps to the separator 0 there.
enum script_group : int {
    group_latin = 1,
    group_german = 2,
    group_russian = 3,
    group_hiragana = 4,
    group_katakana = 5,
    group_ideographs = 6,
    group_halfwidth_katakana = 7,
    group_arabic = 8,
    group_spanish = 9,
    group_french = 10,
    group_kazakh = 11,
    group_vietnamese = 13,
    group_invisible = 255,
};

// Inclusive at both ends: {0x3040, 0x309F} covers 0x3040 and 0x309F.
struct unit_range {
    char16_t first, last;
};

struct byte_range {
    uint8_t first, last;
};

using byte_entries = char_entry[256];

// ASCII letters folded to lower case and ASCII digits.
void fill_letters_and_digits(byte_entries& table)
{
    // Upper case folds by offset: 'A' (0x41) becomes make_entry(0x61, class_letter), that is
    // 0x6101, the same entry as 'a'.
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = make_entry(unsigned(c - 'A' + 'a'), class_letter);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = make_entry(unsigned(c), class_letter);
    for (int c = '0'; c <= '9'; ++c)
        table[c] = make_entry(unsigned(c), class_digit);
}

// ASCII as every single-byte table has it.
void fill_lower_half(byte_entries& table)
{
    fill_letters_and_digits(table);
    // The markup signs keep their own character, each with a class of its own rather than 0, the
    // separator.
    table['<'] = make_entry('<', class_tag_open);
    table['>'] = make_entry('>', class_tag_close);
    table['&'] = make_entry('&', class_ref_open);
    table[';'] = make_entry(';', class_ref_close);
    table['#'] = make_entry('#', class_numeric_sign);
}

// The listed upper-half bytes as letters: the lower-case form of each byte's character in the
// code page that ICU's converter of that name reads.
void fill_upper_half(byte_entries& table, const char* code_page,
                     std::initializer_list<byte_range> ranges)
{
    // If ICU opens no converter of that name, the table keeps only its ASCII half, and every
    // upper-half byte stays 0, a separator.
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(code_page, &err), ucnv_close);
    if (U_FAILURE(err) || !conv)
        return;
    for (const byte_range& r : ranges) {
        for (unsigned b = r.first; b <= r.last; ++b) {
            const char in = static_cast<char>(b);
            UChar out[4];
            err = U_ZERO_ERROR;
            // One byte is decoded at a time. A byte the converter rejects, or turns into anything
            // but exactly one UTF-16 unit, keeps entry 0.
            int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &err);
            if (U_SUCCESS(err) && n == 1)
                table[b] = make_entry(static_cast<char16_t>(u_tolower(out[0])), class_letter);
        }
    }
}

class char_tables {
public:
    char_tables()
    {
        build_byte_tables();
        build_unicode_tables();
    }

    // The pointer is to the first of 256 entries; the enumerator's value is the index into
    // m_bytes.
    const char_entry* byte_table_of(byte_table id) const { return m_bytes[static_cast<int>(id)]; }
    const char_entry* ansi_numbers() const { return m_ansi_numbers; }
    const char_entry* unicode_lower() const { return m_unicode_lower.data(); }
    const char_entry* unicode_lookup() const { return m_unicode_lookup.data(); }

private:
    // One array per byte_table enumerator, ansi through windows_1256, in enum order.
    static constexpr int byte_table_count = 10;

    byte_entries& bytes(byte_table id) { return m_bytes[static_cast<int>(id)]; }

    void build_byte_tables()
    {
        // Every table is zeroed first, so any byte not filled later is a separator.
        // byte_table::ansi gets nothing beyond this ASCII half.
        for (auto& table : m_bytes) {
            for (auto& e : table)
                e = 0;
            fill_lower_half(table);
        }
        // clang-format off
        fill_upper_half(bytes(byte_table::cp866), "ibm-866", {{0x80, 0xAF}, {0xE0, 0xF1}});
        fill_upper_half(bytes(byte_table::koi8r), "KOI8-R",
                        {{0xA3, 0xA3}, {0xB3, 0xB3}, {0xC0, 0xFF}});
        fill_upper_half(bytes(byte_table::iso_8859_5), "ISO-8859-5",
                        {{0xA1, 0xA1}, {0xB0, 0xEF}, {0xF1, 0xF1}});
        fill_upper_half(bytes(byte_table::iso_8859_6), "ISO-8859-6",
                        {{0xAC, 0xAC}, {0xBB, 0xBB}, {0xBF, 0xBF}, {0xC1, 0xDA}, {0xE0, 0xF2}});
        fill_upper_half(bytes(byte_table::cp1251), "windows-1251",
                        {{0xA8, 0xA8}, {0xB8, 0xB8}, {0xC0, 0xFF}});
        const std::initializer_list<byte_range> umlauts = {{0xC4, 0xC4}, {0xD6, 0xD6}, {0xDC, 0xDC},
                                                           {0xDF, 0xDF}, {0xE4, 0xE4}, {0xF6, 0xF6},
                                                           {0xFC, 0xFC}};
        fill_upper_half(bytes(byte_table::cp1250), "windows-1252", umlauts);
        fill_upper_half(bytes(byte_table::cp1252), "windows-1252", umlauts);
        fill_upper_half(bytes(byte_table::iso8859_1), "windows-1252",
                        {{0x9F, 0x9F}, {0xC0, 0xC0}, {0xC2, 0xC2}, {0xC4, 0xC4}, {0xC7, 0xCB},
                         {0xCE, 0xCF}, {0xD1, 0xD1}, {0xD4, 0xD4}, {0xD6, 0xD6}, {0xD9, 0xD9},
                         {0xDB, 0xDC}, {0xDF, 0xE0}, {0xE2, 0xE2}, {0xE4, 0xE4}, {0xE7, 0xEB},
                         {0xEE, 0xEF}, {0xF1, 0xF1}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xF9, 0xF9},
                         {0xFB, 0xFC}, {0xFF, 0xFF}});
        fill_upper_half(bytes(byte_table::windows_1256), "windows-1256",
                        {{0x81, 0x81}, {0x8A, 0x8A}, {0x8D, 0x90}, {0x98, 0x98}, {0x9A, 0x9A},
                         {0x9F, 0x9F}, {0xAA, 0xAA}, {0xC0, 0xD6}, {0xD8, 0xDF}, {0xE1, 0xE1},
                         {0xE3, 0xE6}, {0xEC, 0xED}, {0xF0, 0xF3}, {0xF5, 0xF6}, {0xFA, 0xFA},
                         {0xFC, 0xFC}, {0xFF, 0xFF}});
        // clang-format on

        for (auto& e : m_ansi_numbers)
            e = 0;
        // This table gets no markup classes, only letters and digits, so charset_key skips every
        // other byte of a name.
        fill_letters_and_digits(m_ansi_numbers);
    }

    // Each unit in the ranges gets its ICU lower-case form and the group, and a later call
    // overwrites an earlier one for the same unit. For example, U+0410 in group_russian becomes
    // make_entry(0x0430, 3).
    void set_group(std::initializer_list<unit_range> ranges, int group)
    {
        for (const unit_range& r : ranges)
            for (unsigned u = r.first; u <= r.last; ++u)
                m_unicode_lower[u] =
                    make_entry(static_cast<char16_t>(u_tolower(UChar32(u))), group);
    }

    void build_unicode_tables()
    {
        // Every unit starts as 0, so only the listed ranges carry a group.
        m_unicode_lower.assign(0x10000, 0);
        set_group({{0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C7, 0x00C7}}, group_latin);
        // Full-width letters fold to the ASCII letters, not to their full-width lower case.
        for (unsigned u = 0xFF21; u <= 0xFF3A; ++u)
            m_unicode_lower[u] = make_entry('a' + (u - 0xFF21), group_latin);
        // U+FF41 folds to 'a' just like U+FF21 does, both as make_entry(0x61, group_latin).
        for (unsigned u = 0xFF41; u <= 0xFF5A; ++u)
            m_unicode_lower[u] = make_entry('a' + (u - 0xFF41), group_latin);
        // clang-format off
        set_group({{0x00C4, 0x00C4}, {0x00D6, 0x00D6}, {0x00DC, 0x00DC}, {0x00DF, 0x00DF},
                   {0x00E4, 0x00E4}, {0x00F6, 0x00F6}, {0x00FC, 0x00FC}},
                  group_german);
        set_group({{0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451}}, group_russian);
        set_group({{0x3040, 0x309F}}, group_hiragana);
        set_group({{0x30A0, 0x30FF}}, group_katakana);
        set_group({{0x4E00, 0x9FAF}}, group_ideographs);
        set_group({{0xFF62, 0xFF9F}}, group_halfwidth_katakana);
        set_group({{0x061B, 0x061B}, {0x061F, 0x061F}, {0x0621, 0x063A}, {0x0640, 0x0652}},
                  group_arabic);
        set_group({{0x00D1, 0x00D1}, {0x00F1, 0x00F1}}, group_spanish);
        set_group({{0x00C0, 0x00C0}, {0x00C2, 0x00C2}, {0x00C8, 0x00CB}, {0x00CE, 0x00CF},
                   {0x00D4, 0x00D4}, {0x00D9, 0x00D9}, {0x00DB, 0x00DB}, {0x00E0, 0x00E0},
                   {0x00E2, 0x00E2}, {0x00E7, 0x00EB}, {0x00EE, 0x00EF}, {0x00F4, 0x00F4},
                   {0x00F9, 0x00F9}, {0x00FB, 0x00FB}, {0x00FF, 0x00FF}, {0x0178, 0x0178}},
                  group_french);
        set_group({{0x0406, 0x0406}, {0x0456, 0x0456}, {0x0492, 0x0493}, {0x049A, 0x049B},
                   {0x04A2, 0x04A3}, {0x04AE, 0x04B1}, {0x04BA, 0x04BB}, {0x04D8, 0x04D9},
                   {0x04E8, 0x04E9}},
                  group_kazakh);
        set_group({{0x00C3, 0x00C3}, {0x00E3, 0x00E3}, {0x0102, 0x0103}, {0x0110, 0x0111},
                   {0x01A0, 0x01A1}, {0x01AF, 0x01B0}, {0x1EA0, 0x1EF9}},
                  group_vietnamese);
        // clang-format on
        for (unit_range r : {unit_range{0x200B, 0x200F}, unit_range{0x202A, 0x202E},
                             unit_range{0x2060, 0x2064}, unit_range{0x206A, 0x206F}})
            for (unsigned u = r.first; u <= r.last; ++u)
                m_unicode_lower[u] = make_entry(0, group_invisible);

        // Derived only after every group is set, invisible units included, which lookup turns into
        // 0.
        m_unicode_lookup.assign(0x10000, 0);
        for (unsigned u = 0; u < 0x10000; ++u)
            m_unicode_lookup[u] = lookup(m_unicode_lower[u]);
    }

    // The folded character is kept and only the class changes. Groups scanned as words give
    // class_letter, kana and ideographs give class_japanese, and unset units, group_invisible and
    // any other value give 0.
    static char_entry lookup(char_entry e)
    {
        switch (entry_class(e)) {
        case group_latin:
        case group_german:
        case group_russian:
        case group_arabic:
        case group_spanish:
        case group_french:
        case group_kazakh:
        case group_vietnamese:
            return make_entry(entry_char(e), class_letter);
        case group_hiragana:
        case group_katakana:
        case group_ideographs:
        case group_halfwidth_katakana:
            return make_entry(entry_char(e), class_japanese);
        default:
            return 0;
        }
    }

    byte_entries m_bytes[byte_table_count];
    byte_entries m_ansi_numbers;
    std::vector<char_entry> m_unicode_lower;
    std::vector<char_entry> m_unicode_lookup;
};

// As a function-local static, it is built once, on the first call even with concurrent callers,
// and it lives until the process ends.
const char_tables& tables()
{
    static const char_tables t;
    return t;
}

}  // namespace

// Each accessor returns a pointer into that static, so the pointers stay valid for the rest of the
// process.
const char_entry* table_of(byte_table id) { return tables().byte_table_of(id); }
const char_entry* table_ansi_numbers() { return tables().ansi_numbers(); }
const char_entry* table_unicode_lower() { return tables().unicode_lower(); }
const char_entry* unicode_classes() { return tables().unicode_lookup(); }
// Calls tables() only for its side effect, so the cost of building is paid here rather than at the
// first lookup.
void build_char_tables() { tables(); }

}  // namespace wordform
