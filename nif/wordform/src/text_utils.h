// Conversions between the byte strings and UTF-16 texts of the scanner.
#pragma once

#include <cstddef>
#include <cstdint>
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

constexpr bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr uint32_t surrogate_pair(char16_t high, char16_t low)
{
    return 0x10000 + ((uint32_t(high) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
}

// The UTF-8 form of a code point below 0x110000 into `out`; answers its byte count, 1 to 4.
size_t utf8_of(uint32_t cp, uint8_t out[4]);

// UTF-8 of UTF-16 units: a surrogate pair gives its four-byte form, a lone surrogate U+FFFD.
std::string wstrtoutf8(const std::u16string& text);

}  // namespace wordform
