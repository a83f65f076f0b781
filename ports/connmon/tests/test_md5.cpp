// MD5 against RFC 1321's vectors, fed whole and in pieces; the stop-password key text; the bit
// helpers and the 6-bit text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/StopService.h"
#include "ports/connmon/md5.h"

namespace {

std::string md5Of(const std::string& bytes)
{
    CMD5 md5;
    md5.Transform(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    md5.End();
    return md5.HashToString();
}

TEST(Md5, Rfc1321Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(md5Of(v.first), v.second) << v.first;
        EXPECT_EQ(strToMd5(v.first), v.second) << v.first;
    }
}

// Pieces that end on either side of the 56-byte padding limit and of the block edge.
TEST(Md5, PiecesGiveTheDigestOfTheWhole)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 3));
    const std::string whole = md5Of(bytes);
    for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        CMD5 md5;
        for (size_t at = 0; at < bytes.size(); at += piece)
            md5.Transform(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                          std::min(piece, bytes.size() - at));
        md5.End();
        EXPECT_EQ(md5.HashToString(), whole) << piece;
    }
    // Lengths around the padding limit (55: one block; 56: a second block of padding).
    const std::pair<size_t, const char*> padded[] = {{55, "ef1772b6dff9a122358552954ad0df65"},
                                                     {56, "3b0c8ac703f828b04c6c197006d17218"},
                                                     {64, "014842d480b571495a4a0363793f7367"}};
    for (const auto& p : padded)
        EXPECT_EQ(md5Of(std::string(p.first, 'a')), p.second) << p.first;
}

TEST(Md5, TransformFileAddsTheWholeRegularFile)
{
    ScratchFolder folder("md5");
    std::string bytes(2 * 4096 + 5, 'q');
    bytes[4096] = 'x';
    folder.write("data", bytes);
    folder.write("block", std::string(4096, 'b'));
    for (const std::string name : {"data", "block"}) {
        CMD5 md5;
        ASSERT_TRUE(md5.TransformFile(folder.path(name).c_str()));
        md5.End();
        EXPECT_EQ(md5.HashToString(), md5Of(folder.read(name))) << name;
    }
    CMD5 md5;
    EXPECT_FALSE(md5.TransformFile(folder.path("missing").c_str()));
    EXPECT_FALSE(md5.TransformFile(folder.dir().c_str()));
}

TEST(Md5, StopPasswordKeyText)
{
    EXPECT_EQ(connmon::stopPasswordDigest("secret", "Vesko"), "e587e955cfa1ee7db21b0035f2826973");
    // An empty password is the digest of no bytes, salted.
    EXPECT_EQ(connmon::stopPasswordDigest("", "Vesko"), strToMd5("Vesko" + strToMd5("")));
}

TEST(Md5, BitHelpersNumberBitsFromByteZeroUp)
{
    unsigned char data[6] = {0};
    CMD5::SetBit(data, 9, true);
    EXPECT_EQ(data[1], 0x02);
    EXPECT_NE(CMD5::GetBit(data, 9), 0);
    EXPECT_EQ(CMD5::GetValue(data, 8, 4), 2u);
    CMD5::SetValue(data, 4, 8, 0xAB);  // low nibble into byte 0's high half
    EXPECT_EQ(data[0], 0xB0);
    EXPECT_EQ(data[1] & 0x0F, 0x0A);
    // At most 32 bits are written or read: byte 4 onwards stays.
    unsigned char wide[8] = {0};
    CMD5::SetValue(wide, 0, 40, 0xFFFFFFFF);
    EXPECT_EQ(wide[4], 0);
    EXPECT_EQ(CMD5::GetValue(wide, 0, 64), 0xFFFFFFFFu);
    unsigned char words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMD5::ByteReverse(words, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(words), 8), std::string("\4\3\2\1\10\7\6\5", 8));
}

TEST(Md5, SixBitTextRoundTripsAndRefusesStrangers)
{
    struct Case {
        size_t bits;
        const char* text;
        bool read;
    } cases[] = {
        {12, "zA", true},   {24, "0-+9", true},
        {6, "+", true},     {18, "a*b", false},  // outside the alphabet
        {12, "abc", false},                      // more characters than 12 bits hold
    };
    for (const Case& c : cases) {
        unsigned char data[8] = {0};
        ASSERT_EQ(CMD5::StringToHash(data, c.bits, c.text), c.read) << c.text;
        if (!c.read)
            continue;
        char text[16];
        ASSERT_TRUE(CMD5::HashToString(data, c.bits, text, sizeof text));
        EXPECT_STREQ(text, c.text);
    }
    unsigned char data[4] = {0xFF, 0xFF, 0, 0};
    char text[8];
    EXPECT_FALSE(CMD5::HashToString(data, 12, text, 3));  // needs 12 / 6 + 2
    EXPECT_FALSE(CMD5::HashToString(data, 0, text, sizeof text));
    EXPECT_FALSE(CMD5::StringToHash(nullptr, 12, "ab"));
    // The last group holds what remains: 8 bits are "+" (63) and "3".
    ASSERT_TRUE(CMD5::HashToString(data, 8, text, sizeof text));
    EXPECT_STREQ(text, "+3");
}

}  // namespace
