/*
 * Encodes and decodes base64 through a 256-entry decode table that is built at compile time.
 * DecodeBytes takes whole quartets on a fast path and falls back to one byte at a time for blanks,
 * stops and partial groups. EncodeBytes writes quartets, with an optional CR LF every 76
 * characters. The coder methods, the string helpers and the 16-bit variants all reach these two
 * functions, the string helpers through Convert.
 */
#include "mime/coders/MimeCode.h"

#include <cstdint>
#include <vector>

const char CMimeCodeBase64::s_Base64Table[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// Marks bytes outside the alphabet. Both 64 and kSkip's 65 carry bit 0x40, which no alphabet value
// 0-63 has.
const unsigned char kStop = 64;
// CR, LF, SP and HT are ignored inside base64 text (RFC 2045): a blank must not end the content.
const unsigned char kSkip = 65;

struct DecodeTable {
    unsigned char value[256];
    // The value() initialiser zero-fills the array, which a constexpr constructor needs before the
    // loops overwrite it.
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = kStop;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<unsigned char>(i);
            value['a' + i] = static_cast<unsigned char>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<unsigned char>(52 + i);
        value['+'] = 62;
        value['/'] = 63;
        value['\r'] = value['\n'] = value[' '] = value['\t'] = kSkip;
    }
};

constexpr DecodeTable kDecode;

int clampToInt(int64_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int>(value); }

// Writes up to `count` of the top bytes of the 24-bit group; false when the room ran out.
bool putGroup(uint32_t group, int count, unsigned char* output, int room, int& written)
{
    for (int i = 0; i < count; ++i) {
        if (written >= room)
            return false;
        output[written++] = static_cast<unsigned char>(group >> (16 - 8 * i));
    }
    return true;
}

}  // namespace

int CMimeCodeBase64::DecodeBase64Char(unsigned int c)
{
    // Values wider than a byte fall outside the table and count as stops.
    if (c > 0xFF)
        return kStop;
    const unsigned char v = kDecode.value[c];
    // Blanks also report 64, so a caller sees one value for every byte outside the alphabet.
    return v == kSkip ? kStop : v;
}

int CMimeCodeBase64::DecodeBytes(const char* input, int length, unsigned char* output, int room)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* const end = p + (length > 0 ? length : 0);
    const unsigned char* const table = kDecode.value;
    int written = 0;
    uint32_t group = 0;
    int chars = 0;
    while (p < end) {
        // The fast path runs only at a group boundary, so it never splits a partial group that the
        // slow path has begun.
        if (chars == 0) {
            // Whole clean quartets while they and their three bytes fit.
            while (end - p >= 4 && room - written >= 3) {
                const unsigned a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
                // A kStop or kSkip among the four sets bit 0x40, and then the slow path below
                // takes that quartet byte by byte.
                if ((a | b | c | d) & 0xC0)
                    break;
                // For example, "TWFu" gives 19, 22, 5 and 46, which pack to 0x4D616E, the bytes
                // 'M', 'a' and 'n'.
                const uint32_t g = (a << 18) | (b << 12) | (c << 6) | d;
                output[written] = static_cast<unsigned char>(g >> 16);
                output[written + 1] = static_cast<unsigned char>(g >> 8);
                output[written + 2] = static_cast<unsigned char>(g);
                written += 3;
                p += 4;
            }
            if (p >= end)
                break;
        }
        const unsigned char v = table[*p++];
        if (v == kSkip)
            continue;
        if (v == kStop)
            break;
        group = (group << 6) | v;
        if (++chars == 4) {
            // When room runs out in the middle of a group, the bytes that fit are kept and the
            // rest of the input is ignored.
            if (!putGroup(group, 3, output, room, written))
                return written;
            group = 0;
            chars = 0;
        }
    }
    // A partial group gives the whole bytes it completes.
    if (chars >= 2)
        putGroup(group << (6 * (4 - chars)), chars - 1, output, room, written);
    // The count includes a partial group's bytes: "TWE" shifts to 0x4D6100 and gives 'M' and 'a',
    // while one leftover character gives nothing.
    return written;
}

int CMimeCodeBase64::EncodeBytes(const unsigned char* input, int length, unsigned char* output,
                                 int room, bool lineBreaks)
{
    int written = 0;
    int column = 0;
    // Returns false once room is used up, which makes the callers stop and return the count so
    // far.
    auto put = [&](char c) {
        if (written >= room)
            return false;
        output[written++] = static_cast<unsigned char>(c);
        return true;
    };
    auto lineBreak = [&]() {
        // A CR LF that does not fit is left out without stopping the encoding, but the column
        // still restarts at zero.
        if (written + 2 <= room) {
            output[written++] = '\r';
            output[written++] = '\n';
        }
        column = 0;
    };
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t g =
            (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
        if (!put(s_Base64Table[g >> 18]) || !put(s_Base64Table[(g >> 12) & 63]) ||
            !put(s_Base64Table[(g >> 6) & 63]) || !put(s_Base64Table[g & 63]))
            return written;
        column += 4;
        // Each quartet adds 4 columns, so with line breaks on, a CR LF follows every 19th quartet.
        if (lineBreaks && column >= 76)
            lineBreak();
    }
    const int rest = length - i;
    if (rest > 0) {
        uint32_t g = uint32_t(input[i]) << 16;
        if (rest == 2)
            g |= uint32_t(input[i + 1]) << 8;
        // One leftover byte gives two characters and "==", two give three characters and "="; for
        // example, "M" gives "TQ==".
        if (!put(s_Base64Table[g >> 18]) || !put(s_Base64Table[(g >> 12) & 63]) ||
            !put(rest == 2 ? s_Base64Table[(g >> 6) & 63] : '=') || !put('='))
            return written;
        column += 4;
    }
    // The closing CR LF is written only when the last line holds characters, so an empty input or
    // a text ending exactly at a break gets none here.
    if (lineBreaks && column > 0)
        lineBreak();
    return written;
}

int CMimeCodeBase64::GetEncodeLength() const
{
    const int64_t n = m_nInputLength;
    // The estimate allows 4 characters per started triple plus 2 bytes of CR LF per line. For n =
    // 57 it gives 76 + 2 × 2 = 80, against the 78 bytes actually written.
    const int64_t a = 4 * n / 3 + n % 3;
    return clampToInt(4 * ((n + 2) / 3) + 2 * (a / 76 + 1));
}

int CMimeCodeBase64::GetDecodeLength() const
{
    // Three bytes per four characters plus 2 spare. Blanks and padding only lower the real count,
    // so 8 characters reserve 8 bytes and decode to at most 6.
    return clampToInt(int64_t(m_nInputLength) * 3 / 4 + 2);
}

int CMimeCodeBase64::Encode(unsigned char* output, int room) const
{
    return EncodeBytes(reinterpret_cast<const unsigned char*>(m_pInput), m_nInputLength, output,
                       room, m_bAddLineBreak);
}

int CMimeCodeBase64::Decode(unsigned char* output, int room)
{
    return DecodeBytes(m_pInput, m_nInputLength, output, room);
}

std::string CMimeCodeBase64::EncodeString(const std::string& bytes)
{
    CMimeCodeBase64 coder;
    // Without line breaks the result is a single line of text.
    coder.AddLineBreak(false);
    return Convert(coder, bytes, true);
}

std::string CMimeCodeBase64::EncodeWString(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        // Low byte first, so u'A' becomes the bytes 0x41 and 0x00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return EncodeString(bytes);
}

std::string CMimeCodeBase64::DecodeString(const std::string& text)
{
    CMimeCodeBase64 coder;
    return Convert(coder, text, false);
}

std::u16string CMimeCodeBase64::DecodeWString(const std::string& text)
{
    const std::string bytes = DecodeString(text);
    // An odd trailing byte is dropped by the division.
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return out;
}
