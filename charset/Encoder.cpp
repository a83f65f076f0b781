/*
 * Converts bytes to and from base32 text without padding. Encoding shifts each byte into a bit
 * buffer and emits one character for every five bits. Decoding ORs each character's five bits into
 * a zero-filled output at a running byte and bit position. Both directions share the alphabet and
 * a reverse lookup table built at compile time.
 */
#include "charset/Encoder.h"

#include <cstring>

const char Encoder::base32Alphabet[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

namespace {

constexpr std::array<uint8_t, 256> makeBase32Table()
{
    // 0xFF marks bytes outside the alphabet; fromBase32 skips them and isBase32 rejects them.
    std::array<uint8_t, 256> values{};
    for (auto& v : values)
        v = 0xFF;
    for (int i = 0; i < 26; ++i) {
        values['A' + i] = static_cast<uint8_t>(i);
        values['a' + i] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 6; ++i)
        values['2' + i] = static_cast<uint8_t>(26 + i);
    return values;
}

}  // namespace

const std::array<uint8_t, 256> Encoder::base32Table = makeBase32Table();

std::string& Encoder::toBase32(const unsigned char* src, unsigned long long length,
                               std::string& dst)
{
    // Reserves (length * 8 + 4) / 5 more characters, which rounds up, so 24 bytes give 196 / 5 =
    // 39.
    dst.reserve(dst.size() + (length * 8 + 4) / 5);
    unsigned int bits = 0;  // bits waiting in `buffer`, fewer than 5 between bytes
    unsigned int buffer = 0;
    for (unsigned long long i = 0; i < length; ++i) {
        buffer = (buffer << 8) | src[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            dst.push_back(base32Alphabet[(buffer >> bits) & 0x1F]);
        }
    }
    // Leftover bits are shifted to the top of one last character with zero low bits; one byte
    // leaves 3 bits after its first character and so gives two characters in all.
    if (bits > 0)
        dst.push_back(base32Alphabet[(buffer << (5 - bits)) & 0x1F]);
    return dst;
}

std::string Encoder::toBase32(const unsigned char* src, unsigned long long length)
{
    std::string text;
    toBase32(src, length, text);
    return text;
}

void Encoder::fromBase32(const char* src, unsigned char* dst, unsigned long long length)
{
    if (length == 0)
        return;
    std::memset(dst, 0, length);
    unsigned long long byte = 0;  // output byte the next bits go to
    unsigned int shift = 0;       // bits of that byte already filled
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; ++p) {
        const unsigned int value = base32Table[*p];
        if (value == 0xFF)
            continue;
        // With shift at most 3 the five bits fit in the current byte; at shift 6 the top 2 bits
        // land here and the low 3 at the top of the next byte.
        if (shift <= 3) {
            dst[byte] |= static_cast<unsigned char>(value << (3 - shift));
        } else {
            dst[byte] |= static_cast<unsigned char>(value >> (shift - 3));
            if (byte + 1 < length)
                dst[byte + 1] |= static_cast<unsigned char>(value << (11 - shift));
        }
        shift += 5;
        if (shift >= 8) {
            shift -= 8;
            // Decoding stops as soon as length bytes are filled, so extra characters are ignored.
            if (++byte >= length)
                return;
        }
    }
}

bool Encoder::isBase32(const char* src)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; ++p)
        if (base32Table[*p] == 0xFF)
            return false;
    return true;
}
