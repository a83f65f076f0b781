#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeCode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

const char CMimeCodeQP::s_QPTable[17] = "0123456789ABCDEF";

namespace {

const int kMaxColumn = 75;

// Digit values by byte: 0-15, or 0xFF for a byte that is no digit. A first digit must be
// upper case (as CMimeChar::IsHexDigit says); a second digit may also be lower case.
struct HexTables {
    unsigned char first[256];
    unsigned char second[256];
    constexpr HexTables() : first(), second()
    {
        for (int i = 0; i < 256; ++i)
            first[i] = second[i] = 0xFF;
        for (int i = 0; i < 10; ++i)
            first['0' + i] = second['0' + i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 6; ++i) {
            first['A' + i] = second['A' + i] = second['a' + i] = static_cast<unsigned char>(10 + i);
        }
    }
};

constexpr HexTables kHex;

// The end of the run of bytes that decode as themselves: the next '=' (or '_' in header mode).
const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end, bool headerField)
{
    if (!headerField) {
        const void* eq = std::memchr(p, '=', static_cast<size_t>(end - p));
        return eq != nullptr ? static_cast<const unsigned char*>(eq) : end;
    }
    while (p < end && *p != '=' && *p != '_')
        ++p;
    return p;
}

bool isLiteral(unsigned char c) { return c >= '!' && c <= '~' && c != '=' && c != '_'; }

// A dot alone on a line (CR LF '.' CR LF) is encoded so that SMTP never sees end of data.
bool isLoneDot(const unsigned char* in, int i, int n)
{
    return i >= 2 && in[i - 2] == '\r' && in[i - 1] == '\n' && i + 2 < n && in[i + 1] == '\r' &&
           in[i + 2] == '\n';
}

}  // namespace

int CMimeCodeQP::GetEncodeLength() const
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pInput);
    int64_t b = m_nInputLength;
    for (int i = 0; i < m_nInputLength; ++i) {
        if (!CMimeChar::IsPrintable(in[i]))
            b += 2;
    }
    const int64_t length = b + b / 74 * 6;
    return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
}

int CMimeCodeQP::Encode(unsigned char* output, int room) const
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_pInput);
    const int n = m_nInputLength;
    int written = 0;
    int column = 0;
    int softBreak = -1;  // output position of the last white space on the line
    for (int i = 0; i < n && written < room; ++i) {
        const unsigned char c = in[i];
        bool encoded;
        if (c == '\t' || c == ' ') {
            encoded = i == n - 1 || (!m_bQuoteLineBreak && in[i + 1] == '\r');
            if (column > 0)
                softBreak = written;
        } else if (!m_bQuoteLineBreak && (c == '\r' || c == '\n')) {
            encoded = false;
            column = -1;
            softBreak = -1;
        } else if (!m_bQuoteLineBreak && c == '.') {
            encoded = isLoneDot(in, i, n);
        } else {
            encoded = !isLiteral(c);
        }
        const int cost = encoded ? 3 : 1;
        if (column + cost > kMaxColumn && written + 3 + (encoded ? 0 : 1) <= room) {
            if (softBreak >= 0 && softBreak < written) {
                const int from = softBreak + 1;
                const int moved = written - from;
                std::memmove(output + from + 3, output + from, static_cast<size_t>(moved));
                std::memcpy(output + from, "=\r\n", 3);
                column = moved;
            } else {
                std::memcpy(output + written, "=\r\n", 3);
                column = 0;
            }
            written += 3;
            softBreak = -1;
        }
        if (!encoded) {
            output[written++] = c;
            ++column;
        } else if (written + 3 <= room) {
            output[written] = '=';
            output[written + 1] = static_cast<unsigned char>(s_QPTable[c >> 4]);
            output[written + 2] = static_cast<unsigned char>(s_QPTable[c & 0x0F]);
            written += 3;
            column += 3;
        }
    }
    return written;
}

int CMimeCodeQP::DecodeBytes(const char* input, int length, unsigned char* output, int room,
                             bool headerField)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* const end = p + (length > 0 ? length : 0);
    int written = 0;
    while (p < end && written < room) {
        // Copy the run up to the next byte that needs a look.
        const ptrdiff_t span = std::min<ptrdiff_t>(end - p, room - written);
        const unsigned char* const run = plainRunEnd(p, p + span, headerField);
        const size_t plain = static_cast<size_t>(run - p);
        std::memcpy(output + written, p, plain);
        written += static_cast<int>(plain);
        p = run;
        if (p >= end || written >= room)
            break;
        if (*p == '_') {
            output[written++] = ' ';
            ++p;
            continue;
        }
        // '=' with fewer than two bytes behind it ends the text.
        if (end - p < 3)
            break;
        if (p[1] == '\r' && p[2] == '\n') {
            p += 3;
            continue;
        }
        if (p[1] == '\n') {
            p += 2;
            continue;
        }
        const unsigned char high = kHex.first[p[1]];
        const unsigned char low = kHex.second[p[2]];
        if (high > 15 || low > 15) {
            // Not an escape: the '=' goes and the byte behind it is written as text.
            output[written++] = p[1];
            p += 2;
            continue;
        }
        const int value = high * 16 + low;
        output[written++] = value == 0 ? ' ' : static_cast<unsigned char>(value);
        p += 3;
    }
    return written;
}

int CMimeCodeQP::Decode(unsigned char* output, int room)
{
    return DecodeBytes(m_pInput, m_nInputLength, output, room, m_bHeaderField);
}

std::string CMimeCodeQP::EncodeString(const std::string& text)
{
    CMimeCodeQP coder;
    return Convert(coder, text, true);
}

std::string CMimeCodeQP::DecodeString(const std::string& text)
{
    CMimeCodeQP coder;
    return Convert(coder, text, false);
}
