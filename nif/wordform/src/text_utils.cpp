#include "nif/wordform/src/text_utils.h"

#include "nif/wordform/src/char_tables.h"

namespace wordform {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string convertutf8(const char* bytes, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t end = 0;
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
            if (is_continuation(b1))
                out += static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        } else {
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
        const char16_t c = keep_bang && u == u'!' ? u'!' : entry_char(table[u]);
        if (c != 0) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
}

std::string wstrtoutf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace wordform
