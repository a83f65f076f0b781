// Base32 text with the RFC 4648 alphabet, without "=" padding.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class Encoder {
public:
    static const char base32Alphabet[33];
    // Value 0..31 of each byte that is a base32 character (either letter case), else 0xFF.
    static const std::array<uint8_t, 256> base32Table;

    // Appends the base32 text of the bytes to `dst` and returns it.
    static std::string& toBase32(const unsigned char* src, unsigned long long length,
                                 std::string& dst);
    static std::string toBase32(const unsigned char* src, unsigned long long length);
    // Decodes the zero-terminated text into exactly `length` bytes (zero-filled first); bytes
    // outside the alphabet are skipped. Never writes past `length`.
    static void fromBase32(const char* src, unsigned char* dst, unsigned long long length);
    // Every character before the terminating zero is a base32 character (true for "").
    static bool isBase32(const char* src);
};
