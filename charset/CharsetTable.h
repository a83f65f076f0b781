// The process-wide alias table: every accepted character-set name, under its upper-case key,
// reaching one of the converters. Filled once on the first lookup, read-only afterwards.
#pragma once

#include <cstddef>
#include <string>

namespace charset {

class Converter;

// A table value. Its address is the charset handle that callers keep.
struct CharsetInfo {
    const Converter* converter;
};

// Sets the entry of the name's key; a later registration of the same key replaces the former.
// Only the table fill calls it.
void registerCharset(const std::string& name, const Converter& converter);

// The entry whose key equals the ASCII upper-case form of `name`, or null.
const CharsetInfo* _findCharsetInfo(const std::string& name);

// Number of names the filled table holds.
std::size_t charsetTableSize();

// The converter's own name ("cp1251", "utf8", ...) of a table entry; empty for null.
std::string converterName(const CharsetInfo* info);

}  // namespace charset
