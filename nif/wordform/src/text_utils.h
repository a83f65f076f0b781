// Conversions between the byte strings and UTF-16 texts of the scanner.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wordform {

// UTF-8 bytes, up to the first zero byte or the end, as UTF-16 units: stray continuation bytes
// are skipped, a two- or three-byte form whose second byte is no continuation byte is dropped with
// it, the third byte is taken unchecked, and a four-byte form gives one unit of its first three
// bytes (its fourth is then skipped). A form cut off by the zero byte or the end appends nothing.
std::u16string convertutf8(const char* bytes, size_t size);

// Splits a text into words of table_unicode_lower's letters folded to lower case; every other
// unit ends a word. With keep_bang, '!' counts as a letter.
void tolowerlist(std::vector<std::u16string>& out, const std::u16string& text, bool keep_bang);

// UTF-8 of UTF-16 units: a surrogate pair gives its four-byte form, a lone surrogate U+FFFD.
std::string wstrtoutf8(const std::u16string& text);

}  // namespace wordform
