/*
 * Converts and checks atom texts. latin1_to_utf8() widens Latin-1 bytes to UTF-8, utf8_length()
 * checks UTF-8 and counts its code points, and is_ascii() tells whether any byte is 0x80 or above.
 */
#include "Common/codec/ipcatom_text.h"

namespace ipc_atom {

bool is_ascii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::string latin1_to_utf8(const char* bytes, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Bytes 0x80 to 0xFF become two bytes: 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Number of continuation bytes for a lead byte, or -1 for a byte that cannot lead.
int continuation_count(unsigned char lead)
{
    if (lead < 0x80)
        return 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only code points
    // past 0x10FFFF. Continuation bytes 0x80 to 0xBF cannot lead either.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return -1;
}

unsigned long decode_at(const std::string& text, size_t i, int extra)
{
    unsigned long cp =
        static_cast<unsigned char>(text[i]) & (extra == 0 ? 0x7F : 0x7F >> (extra + 1));
    for (int k = 1; k <= extra; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

}  // namespace

bool utf8_length(const std::string& text, size_t& chars)
{
    static const unsigned long min_for_length[] = {0, 0x80, 0x800, 0x10000};
    chars = 0;
    for (size_t i = 0; i < text.size();) {
        int extra = continuation_count(static_cast<unsigned char>(text[i]));
        // A sequence cut off by the end of the text is refused before any byte past the end is
        // read.
        if (extra < 0 || text.size() - i <= static_cast<size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        unsigned long cp = decode_at(text, i, extra);
        // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates, and values
        // above 0x10FFFF such as F4 90 80 80. An empty text is valid with 0 chars.
        if (cp < min_for_length[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
        ++chars;
    }
    return true;
}

}  // namespace ipc_atom
