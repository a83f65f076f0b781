/*
 * Converts between UTF-8 bytes and UTF-16 units and splits a UTF-16 text into lower-case words.
 * utf8_of encodes a single code point; wstrtoutf8 joins surrogate pairs and passes each code point
 * to it. tolowerlist looks up every unit directly in table_unicode_lower.
 */
#include "nif/wordform/src/text_utils.h"

#include "nif/wordform/src/char_tables.h"

namespace wordform {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t utf8_of(uint32_t cp, uint8_t out[4])
{
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    // Two bytes carry 11 bits: for example, U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 |
    // 0x29).
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

std::u16string convertutf8(const char* bytes, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t end = 0;
    // Only the bytes before the first zero byte are decoded, so the bytes after it are never read.
    while (end < size && p[end] != 0)
        ++end;
    std::u16string out;
    out.reserve(end);
    for (size_t i = 0; i < end;) {
        const unsigned char b0 = p[i++];
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
        } else if (b0 < 0xC0) {
            continue;  // a continuation byte standing first
        } else if (b0 < 0xE0) {
            if (i >= end)
                break;
            const unsigned char b1 = p[i++];
            // When b1 is no continuation byte, both bytes have already been consumed, so the pair
            // is dropped.
            if (is_continuation(b1))
                out += static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        } else {
            // Any lead byte from 0xE0 up, including a four-byte lead, takes this three-byte path,
            // and only its low four bits are kept.
            if (i >= end)
                break;
            const unsigned char b1 = p[i++];
            if (!is_continuation(b1))
                continue;
            if (i >= end)
                break;
            const unsigned char b2 = p[i++];
            out += static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
        }
    }
    return out;
}

void tolowerlist(std::vector<std::u16string>& out, const std::u16string& text, bool keep_bang)
{
    const char_entry* table = table_unicode_lower();
    std::u16string word;
    for (char16_t u : text) {
        // A table entry that gives character 0 marks a unit that is no letter, and such a unit
        // ends the current word.
        const char16_t c = keep_bang && u == u'!' ? u'!' : entry_char(table[u]);
        if (c != 0) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            // The moved-from string has an unspecified state, so it is cleared before the next
            // word is built in it.
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
}

std::string wstrtoutf8(const std::u16string& text)
{
    std::string out;
    // A lone unit becomes at most 3 bytes, and a pair of two units becomes 4, so this reservation
    // is never too small.
    out.reserve(text.size() * 3);
    uint8_t bytes[4];
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        uint32_t cp = u;
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1]))
            cp = surrogate_pair(u, text[++i]);
        else if (is_high_surrogate(u) || is_low_surrogate(u))
            cp = 0xFFFD;
        out.append(reinterpret_cast<const char*>(bytes), utf8_of(cp, bytes));
    }
    return out;
}

}  // namespace wordform
