/*
 * Tests Encoder's base32 against the RFC 4648 vectors without "=" padding. It checks that encoding
 * appends to a given string, that byte strings of several lengths round-trip, that decoding
 * ignores case and foreign characters, that decoding writes only the bytes asked for, and what
 * isBase32 accepts. Decoding is given the byte count to produce, not derived from the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/Encoder.h"

namespace {

std::string encode(const std::string& bytes)
{
    return Encoder::toBase32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string decode(const char* text, size_t length)
{
    // The 0x55 fill shows whether fromBase32 writes a byte: the five-byte case below gets zeros
    // back, not 0x55.
    std::string bytes(length, '\x55');
    Encoder::fromBase32(text, reinterpret_cast<unsigned char*>(&bytes[0]), length);
    return bytes;
}

// RFC 4648 section 10, with the "=" padding left off.
TEST(Base32, Rfc4648Vectors)
{
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(v.second, encode(v.first));
        EXPECT_EQ(v.first, decode(v.second.c_str(), v.first.size()));
    }
    EXPECT_EQ("MFRGG", encode("abc"));
}

TEST(Base32, EncodingAppends)
{
    std::string text = "x:";
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ("x:MFRGG", Encoder::toBase32(abc, 3, text));
    EXPECT_EQ("x:MFRGG", text);
}

TEST(Base32, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    for (size_t length : {1, 2, 3, 4, 5, 6, 24, 256}) {
        // Takes the last length values, so 0xFF and the other high bytes are always in the input.
        const std::string bytes = all.substr(256 - length);
        const std::string text = encode(bytes);
        // Unpadded length is ceil(bits / 5): one byte gives (8 + 4) / 5 = 2 characters, as "MY";
        // three give 28 / 5 = 5.
        EXPECT_EQ((length * 8 + 4) / 5, text.size());
        EXPECT_EQ(bytes, decode(text.c_str(), length));
    }
}

TEST(Base32, DecodingSkipsForeignCharactersAndIgnoresCase)
{
    EXPECT_EQ("abc", decode("mfrgg", 3));
    EXPECT_EQ("abc", decode("MF-RG G", 3));
    EXPECT_EQ("abc", decode("MFRGG===", 3));
    // Asking for more bytes than the text holds zero-fills the rest: two zeros follow "abc".
    EXPECT_EQ(std::string("abc\0\0", 5), decode("MFRGG", 5));
}

TEST(Base32, DecodingNeverWritesPastLength)
{
    unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // out[0] and out[3] are guards: only the two requested bytes may change.
    Encoder::fromBase32("MZXW6YTBOI", out + 1, 2);  // text of six bytes into two
    EXPECT_EQ(0xAA, out[0]);
    EXPECT_EQ('f', out[1]);
    EXPECT_EQ('o', out[2]);
    EXPECT_EQ(0xAA, out[3]);
    Encoder::fromBase32("MZXW6YTBOI", out + 1, 0);
    EXPECT_EQ('f', out[1]);
}

TEST(Base32, IsBase32)
{
    EXPECT_TRUE(Encoder::isBase32("MFRGG"));
    EXPECT_TRUE(Encoder::isBase32("mfrgg"));
    EXPECT_TRUE(Encoder::isBase32(""));
    // isBase32 is stricter than decoding: padding, spaces, the digit 1 and non-ASCII bytes all
    // fail, while the empty string passes.
    EXPECT_FALSE(Encoder::isBase32("MFRGG="));
    EXPECT_FALSE(Encoder::isBase32("MF RGG"));
    EXPECT_FALSE(Encoder::isBase32("MFRG1"));
    EXPECT_FALSE(Encoder::isBase32("MFR\xC3\x89G"));
}

}  // namespace
