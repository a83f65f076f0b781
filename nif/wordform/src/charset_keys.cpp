/*
 * Maps charset names to how the scanner should decode text. Each name in a fixed group list is
 * hashed to a 64-bit key, and a lookup by key yields that group's charset_target. The key ignores
 * case and every byte that is not a letter or digit, so spellings that differ only in those share
 * a key. The key table is built once on first use, sorted by key and searched by binary search;
 * charset_key_count and charset_key_at expose its keys in that sorted order.
 */
#include "nif/wordform/src/charset_keys.h"

#include "nif/wordform/src/fnv.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace wordform {
namespace {

struct name_group {
    charset_target target;
    std::initializer_list<const char*> names;
};

// A decoding mode with no byte table, where byte_table::ansi only fills the field. table() instead
// selects decoding::table with the given byte table.
constexpr charset_target mode_of(decoding d) { return {false, d, byte_table::ansi}; }
constexpr charset_target table(byte_table t) { return {true, decoding::table, t}; }

// Every name in a group maps to that group's single target.
const name_group groups[] = {
    {mode_of(decoding::utf8),
     {"utf-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8", "x-unicode-1-1-utf-8",
      "x-unicode-2-0-utf-8"}},
    {mode_of(decoding::stop),
     {"utf-7", "unicode-1-1-utf-7", "unicode-2-0-utf-7", "x-unicode-1-1-utf-7",
      "x-unicode-2-0-utf-7", "csunicode11utf7", "x-imap4-modified-utf7"}},
    {mode_of(decoding::utf16le),
     {"utf-16", "utf-16le", "unicode", "csunicode", "ucs-2", "iso-10646-ucs-2"}},
    {mode_of(decoding::utf16be), {"utf-16be", "unicodefffe"}},
    {mode_of(decoding::ucs4), {"ucs-4", "csucs4", "iso-10646-ucs-4"}},
    {table(byte_table::ansi),
     {"us-ascii", "us", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6", "iso646-us",
      "iso_646.irv:1991", "csascii", "cp367", "ibm367", "iso-8859-7", "iso-8859-8", "iso-8859-11",
      "windows-1253", "big5"}},
    {table(byte_table::iso8859_1),
     {"iso-8859-1", "iso_8859-1:1987", "iso-ir-100", "latin1", "l1", "csisolatin1", "cp819",
      "ibm819", "windows-1252", "windows-1254"}},
    // clang-format off
    {table(byte_table::cp1252),
     {"iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-9", "iso-8859-10", "iso-8859-13",
      "iso-8859-14", "iso-8859-15", "iso-8859-16", "iso_8859-2:1987", "iso_8859-3:1988",
      "iso_8859-4:1988", "iso_8859-9:1989", "iso_8859-10:1992", "iso-ir-101", "iso-ir-109",
      "iso-ir-110", "iso-ir-148", "iso-ir-157", "latin2", "latin3", "latin4", "latin5", "latin6",
      "latin7", "latin8", "latin9", "latin10", "l2", "l3", "l4", "l5", "l6", "csisolatin2",
      "csisolatin3", "csisolatin4", "csisolatin5", "csisolatin6"}},
    // clang-format on
    {table(byte_table::cp1250), {"windows-1250"}},
    {table(byte_table::cp1251), {"windows-1251", "cp1251", "cswindows1251"}},
    {table(byte_table::cp866), {"cp866", "ibm866", "dos-866", "x-cp866"}},
    {table(byte_table::koi8r), {"koi8-r", "koi8-u", "koi8-ru", "cskoi8r"}},
    {table(byte_table::iso_8859_5),
     {"iso-8859-5", "iso_8859-5:1988", "iso-ir-144", "cyrillic", "csisolatincyrillic"}},
    {table(byte_table::iso_8859_6),
     {"iso-8859-6", "iso-ir-127", "ecma-114", "asmo-708", "arabic", "csisolatinarabic"}},
    {table(byte_table::windows_1256), {"windows-1256"}},
};

using keyed_target = std::pair<uint64_t, charset_target>;

const std::vector<keyed_target>& key_table()
{
    // A lambda fills the function-local static, so the hashing and sorting run once. Entries are
    // ordered by key only.
    static const std::vector<keyed_target> keys = [] {
        std::vector<keyed_target> out;
        for (const name_group& g : groups)
            for (const char* name : g.names)
                out.emplace_back(charset_key(name), g.target);
        std::sort(out.begin(), out.end(),
                  [](const keyed_target& a, const keyed_target& b) { return a.first < b.first; });
        return out;
    }();
    return keys;
}

}  // namespace

// Only bytes the table classes as letter, japanese or digit enter the hash, each as its folded
// character. With table_ansi_numbers, "UTF-8" and "utf8" both hash u, t, f, 8 and give one key.
// The table is indexed by byte, so it needs 256 entries, and input with no such bytes returns
// fnv_basis.
uint64_t meta_hash_with_table(const char* text, size_t size, const char_entry* table)
{
    uint64_t hash = fnv_basis;
    for (size_t i = 0; i < size; ++i) {
        const char_entry e = table[static_cast<unsigned char>(text[i])];
        const int cls = entry_class(e);
        if (cls == class_letter || cls == class_japanese || cls == class_digit)
            hash = fnv_step(hash, entry_char(e));
    }
    return hash;
}

uint64_t charset_key(const std::string& name)
{
    return meta_hash_with_table(name.data(), name.size(), table_ansi_numbers());
}

const charset_target* find_charset(uint64_t key)
{
    const auto& keys = key_table();
    // lower_bound finds the first entry whose key is not below the one sought. The result points
    // into the static table, or is null when no listed name has that key.
    auto it = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const keyed_target& k, uint64_t v) { return k.first < v; });
    return it != keys.end() && it->first == key ? &it->second : nullptr;
}

size_t charset_key_count() { return key_table().size(); }
// at() throws std::out_of_range for an index not below charset_key_count().
uint64_t charset_key_at(size_t index) { return key_table().at(index).first; }

}  // namespace wordform
