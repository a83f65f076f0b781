/*
 * Checks every CMimeChar class lookup against classes written out by hand, for all 256 byte
 * values, then pins a few raw table entries and a handful of boundary bytes.
 */
#include "mime/coders/MimeChar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The classes written out from their definitions, independently of the table.
bool isSpecial(int c) { return c < 128 && c != 0 && std::strchr("()<>@,;:\\\".[]=", c) != nullptr; }
// ASCII letters and digits only; IsPrintable is held to exactly this set, so punctuation and space
// count as not printable.
bool isAlnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Tab, LF, VT, FF, CR and space, so vertical tab and form feed are space too.
bool isSpace(int c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }
// Uppercase hex letters only, which is why 'a' is expected not to be a hex digit.
bool isHex(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

TEST(MimeChar, EveryByteAgainstTheDefinitions)
{
    // All 256 values, including the upper half, where only the non-ASCII and token classes may
    // answer true.
    for (int c = 0; c < 256; ++c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Labels any failure with the byte value being checked.
        SCOPED_TRACE(c);
        EXPECT_EQ(CMimeChar::IsSpace(u), isSpace(c));
        EXPECT_EQ(CMimeChar::IsPrintable(u), isAlnum(c));
        EXPECT_EQ(CMimeChar::IsHexDigit(u), isHex(c));
        EXPECT_EQ(CMimeChar::IsSpecial(u), isSpecial(c));
        EXPECT_EQ(CMimeChar::IsNonAscii(u), c >= 0x80);
        // A token is any non-ASCII byte or any byte above space that is not special; DEL (127)
        // passes this rule, so it is both a token and a control.
        EXPECT_EQ(CMimeChar::IsToken(u), c >= 0x80 || (c > 32 && !isSpecial(c)));
        EXPECT_EQ(CMimeChar::IsControl(u), c < 32 || c == 127);
    }
}

TEST(MimeChar, TableBytes)
{
    EXPECT_EQ(CMimeChar::m_aCharTbl[0], 0x01);
    EXPECT_EQ(CMimeChar::m_aCharTbl['\t'], 0x03);
    EXPECT_EQ(CMimeChar::m_aCharTbl[' '], 0x02);
    EXPECT_EQ(CMimeChar::m_aCharTbl['!'], 0x10);
    EXPECT_EQ(CMimeChar::m_aCharTbl['='], 0x30);
    EXPECT_EQ(CMimeChar::m_aCharTbl['7'], 0x44);
    EXPECT_EQ(CMimeChar::m_aCharTbl['F'], 0x44);
    EXPECT_EQ(CMimeChar::m_aCharTbl['G'], 0x04);
    EXPECT_EQ(CMimeChar::m_aCharTbl['f'], 0x04);
    EXPECT_EQ(CMimeChar::m_aCharTbl[127], 0x01);
    int specials = 0;
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(CMimeChar::m_aCharTbl[c] & 0x88, 0) << c;
        specials += (CMimeChar::m_aCharTbl[c] & CMimeChar::SPECIAL) ? 1 : 0;
    }
    // Fourteen, the number of characters in the isSpecial string.
    EXPECT_EQ(specials, 14);
}

TEST(MimeChar, NamedCases)
{
    // '/' and '?' are not in the special set, so they count as tokens.
    EXPECT_TRUE(CMimeChar::IsToken('/'));
    EXPECT_TRUE(CMimeChar::IsToken('?'));
    EXPECT_FALSE(CMimeChar::IsToken('.'));
    EXPECT_FALSE(CMimeChar::IsToken('='));
    EXPECT_TRUE(CMimeChar::IsToken(0x7F));
    EXPECT_FALSE(CMimeChar::IsHexDigit('a'));
    EXPECT_TRUE(CMimeChar::IsSpace('\v'));
    EXPECT_TRUE(CMimeChar::IsSpace('\f'));
    // Bytes from 0x80 up are in no class (and never index the 128-entry table).
    EXPECT_FALSE(CMimeChar::IsSpace(0xA0));
    EXPECT_FALSE(CMimeChar::IsPrintable(0xC4));
    EXPECT_FALSE(CMimeChar::IsSpecial(0xBC));
}

}  // namespace
