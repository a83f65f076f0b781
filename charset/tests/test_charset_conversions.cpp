/*
 * Tests the charset conversion functions through their name-based and handle-based forms. One
 * table drives fromStringToString across many set pairs, covering invalid bytes, the UTF-8 ceiling
 * at U+10FFFF, stateful and composing sets, byte-order marks and the sets converted by own tables.
 * The other tests cover empty names and null handles, decoding to UTF-16, the raw buffer forms and
 * their size results, integrity blocks, dropped characters and UTF-8 case mapping. Byte strings
 * are written and compared as uppercase hex so failures print readably.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "charset/CharsetConverter.h"

namespace {

// Reads space-separated hex pairs; %n gives how many characters the pair and its leading spaces
// took, so the pointer moves past them, and the loop ends when no pair is left. An empty string
// gives no bytes.
std::string bytes(const char* hex)
{
    std::string out;
    unsigned value = 0;
    int n = 0;
    while (std::sscanf(hex, " %2x%n", &value, &n) == 1) {
        out.push_back(static_cast<char>(value));
        hex += n;
    }
    return out;
}

std::string hexOf(const std::string& data)
{
    std::string out;
    // Room for a space, two digits and the terminator.
    char cell[4];
    for (unsigned char c : data) {
        // Only the first byte goes without a leading space, matching the table's hex form.
        std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", c);
        out += cell;
    }
    return out;
}

// One conversion: hex input, source and target names, hex output expected and the return value
// expected.
struct Row {
    const char* in;  // hex
    const char* from;
    const char* to;
    const char* expected;  // hex
    bool result;
};

// fromStringToString: decode by the first name, encode by the second; on an empty decoding or
// encoding the input comes back unchanged with false.
TEST(CharsetConversions, TwoCharsetTable)
{
    // Failing rows still expect the input back, as "63 61 66 E9" for an unknown set; empty input
    // with unknown names succeeds. Equal names copy bytes as they are, but names differing only in
    // case or spelling convert, so "41 FF 42" loses its FF.
    const Row rows[] = {
        {"63 61 66 E9", "ISO-8859-1", "UTF-8", "63 61 66 C3 A9", true},
        {"63 61 66 E9", "NO-SUCH-SET", "UTF-8", "63 61 66 E9", false},
        {"63 61 66 E9", "ISO-8859-1", "NO-SUCH-SET", "63 61 66 E9", false},
        {"", "NO-SUCH-SET", "OTHER", "", true},
        {"41 FF", "UTF-8", "UTF-8", "41 FF", true},  // equal names: copied
        {"41 FF 42", "utf-8", "UTF-8", "41 42", true},
        {"FF 41", "UTF-8", "utf-8", "41", true},
        {"41 C3", "UTF-8", "utf-8", "41", true},
        {"F0 9F 98 80", "UTF-8", "utf8", "F0 9F 98 80", true},
        // UTF-8 ends at U+10FFFF with four bytes: later and longer forms are dropped as any
        // invalid bytes are, on the direct path as on the way through UTF-16.
        {"F4 8F BF BF", "UTF-8", "utf8", "F4 8F BF BF", true},
        {"61 F4 90 80 80 62", "UTF-8", "utf8", "61 62", true},
        {"61 F5 80 80 80 62 F7 BF BF BF", "UTF-8", "utf8", "61 62", true},
        {"61 F8 88 80 80 80 62", "UTF-8", "utf8", "61 62", true},
        {"61 FC 84 80 80 80 80 62", "UTF-8", "utf8", "61 62", true},
        {"E2 82 F4 90 80 80 41 F4", "UTF-8", "utf8", "41", true},
        {"61 F4 90 80 80 F8 88 80 80 80 62", "UTF-8", "UTF-16LE", "61 00 62 00", true},
        {"D0 D2 C9 D7 C5 D4", "KOI8-R", "US-ASCII", "D0 D2 C9 D7 C5 D4", false},
        {"61 C3 A9", "UTF-8", "US-ASCII", "61", true},
        {"41 E9 42", "US-ASCII", "UTF-8", "41 3F 42", true},
        {"C0 98 C1", "WINDOWS-1251", "UTF-8", "D0 90 D0 91", true},
        {"41", "UTF-8", "UTF-16", "FE FF 00 41", true},
        {"41", "UTF-8", "UTF-16LE", "41 00", true},
        {"41", "UTF-8", "UTF-32", "00 00 FE FF 00 00 00 41", true},
        {"41 00 42", "ISO-8859-1", "UTF-8", "41", true},  // wide text ends at U+0000
        // Escape and shift sequences yield no character and are taken whole.
        {"1B 24 42 24 22 1B 28 42", "ISO-2022-JP", "UTF-8", "E3 81 82", true},
        // Characters a composing set holds back come out at the end.
        {"E0 E1 E2", "CP1255", "UTF-8", "D7 90 D7 91 D7 92", true},
        {"61 62 63", "CP1258", "UTF-8", "61 62 63", true},
        {"61 CC 80", "UTF-8", "CP1258", "61 CC", true},
        // Stateful encodings end in their initial state.
        {"E3 81 82", "UTF-8", "ISO-2022-JP", "1B 24 42 24 22 1B 28 42", true},
        {"ED 95 9C", "UTF-8", "ISO-2022-KR", "1B 24 29 43 0E 47 51 0F", true},
        {"E4 B8 AD", "UTF-8", "ISO-2022-CN", "1B 24 29 41 0E 56 50 0F", true},
        {"C3 A9", "UTF-8", "UTF-7", "2B 41 4F 6B 2D", true},
        {"E4 B8 AD E6 96 87", "UTF-8", "HZ-GB-2312", "7E 7B 56 50 4E 44 7E 7D", true},
        {"7E 7B 56 50 4E 44 7E 7D", "HZ-GB-2312", "UTF-8", "E4 B8 AD E6 96 87", true},
        // Byte-order marks: read when leading, big-endian without one.
        {"FF FE 41 00", "UTF-16", "UTF-8", "41", true},
        {"FE FF 00 41", "UTF-16", "UTF-8", "41", true},
        {"00 41", "UTF-16", "UTF-8", "41", true},
        {"FF FE 00 00 41 00 00 00", "UTF-32", "UTF-8", "41", true},
        {"00 00 00 41", "UTF-32", "UTF-8", "41", true},
        // An invalid UTF-16/UTF-32 unit is skipped as one unit.
        {"00 D8 41 00", "UTF-16LE", "UTF-8", "41", true},
        {"D8 00 00 41", "UTF-16BE", "UTF-8", "41", true},
        {"00 00 D8 00 00 00 00 41", "UTF-32", "UTF-8", "41", true},
        {"41 00 42", "UTF-16LE", "UTF-8", "41", true},
        // Microsoft's code page 949 under its Windows names, the bare set under KS C 5601's.
        {"8C 63", "WINDOWS-949", "UTF-8", "EB 98 A0", true},
        {"8C 63", "WINDOWS-949-2000", "UTF-8", "EB 98 A0", true},
        {"30 21", "KS_C_5601", "UTF-8", "EA B0 80", true},
        {"41 EA B0 80", "UTF-8", "KSC5601", "30 21", true},
        {"B0 A1", "KS_C_5601", "UTF-8", "B0 A1", false},
        // The sets converted by our own tables.
        {"86 D5", "CP853", "UTF-8", "C4 89 C4 B1", true},
        {"C4 89 C4 B1", "UTF-8", "CP853", "86 D5", true},
        {"E1 EA", "x-mac-greek", "UTF-8", "CE B1 CE BE", true},
        {"AF 9C", "x-mac-romanian", "UTF-8", "C5 9E C3 BA", true},
        {"A1 DB", "x-mac-thai", "UTF-8", "E0 B8 81 EF BB BF", true},
        {"FF", "x-mac-thai", "UTF-8", "FF", false},
    };
    for (const Row& r : rows) {
        // Every row expects out to be assigned, so "untouched" surviving would show a path that
        // never wrote it.
        std::string out = "untouched";
        const bool result = charset::fromStringToString(bytes(r.in), r.from, out, r.to);
        EXPECT_EQ(r.expected, hexOf(out)) << r.in << " " << r.from << " -> " << r.to;
        EXPECT_EQ(r.result, result) << r.in << " " << r.from << " -> " << r.to;
    }
}

TEST(CharsetConversions, TwoCharsetEdges)
{
    std::string out = "kept";
    // Two empty names succeed without writing out; the returning form then gives "".
    EXPECT_TRUE(charset::fromStringToString("abc", "", out, ""));
    EXPECT_EQ("kept", out);
    EXPECT_EQ("", charset::fromStringToString("abc", "", ""));
    // An empty source name alone hands the input back unchanged.
    EXPECT_EQ("abc", charset::fromStringToString("abc", "", "UTF-8"));

    void* utf8 = charset::getCharsetHandler("UTF-8");
    void* latin1 = charset::getCharsetHandler("ISO-8859-1");
    // Null handles behave as empty names: true, out left as "kept".
    EXPECT_TRUE(charset::fromStringToStringH("abc", nullptr, out, nullptr));
    EXPECT_EQ("kept", out);
    EXPECT_EQ("63 61 66 C3 A9",
              hexOf(charset::fromStringToStringH(bytes("63 61 66 E9"), latin1, utf8)));
    // By handle, decoding stops at the first bad byte.
    EXPECT_EQ("41", hexOf(charset::fromStringToStringH(bytes("41 FF 42"), utf8, latin1)));
    // With the bad byte first nothing is decoded, so the empty-decoding rule returns the input
    // unchanged.
    EXPECT_EQ("FF 42", hexOf(charset::fromStringToStringH(bytes("FF 42"), utf8, latin1)));
    // A null target handle returns the input as it is.
    EXPECT_EQ("abc", charset::fromStringToStringH("abc", utf8, nullptr));
}

TEST(CharsetConversions, ToAndFromUtf8)
{
    EXPECT_EQ("63 61 66 C3 A9", hexOf(charset::to_utf8(bytes("63 61 66 E9"), "ISO-8859-1")));
    // An unknown or empty set name yields an empty string, not the input.
    EXPECT_EQ("", charset::to_utf8(bytes("63 61 66 E9"), "NO-SUCH-SET"));
    EXPECT_EQ("", charset::to_utf8("abc", ""));
    EXPECT_EQ("D0 9F", hexOf(charset::to_utf8(bytes("F0"), "KOI8-R")));
    EXPECT_EQ("F0", hexOf(charset::from_utf8(bytes("D0 9F"), "koi8-r")));
    // Nothing of the Cyrillic text encodes in US-ASCII, so the result is empty.
    EXPECT_EQ("", charset::from_utf8(bytes("D0 9F"), "US-ASCII"));
}

// The same inputs decoded by name and by handle: by name an invalid byte is skipped and decoding
// goes on, by handle decoding ends there. A truncated tail is dropped both ways, US-ASCII turns
// its high byte into "?" both ways, and an embedded U+0000 survives in the UTF-16 result.
TEST(CharsetConversions, DecodingByNameSkipsByHandleStops)
{
    struct Case {
        const char* in;
        const char* set;
        std::u16string byName;
        std::u16string byHandle;
    };
    const Case cases[] = {
        {"41 FF 42", "UTF-8", u"AB", u"A"},
        {"FF 41", "UTF-8", u"A", u""},
        {"41 C3", "UTF-8", u"A", u"A"},
        {"C0 98 C1", "WINDOWS-1251", u"\u0410\u0411", u"\u0410"},
        {"F0 9F 98 80", "UTF-8", u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {"41 E9 42", "US-ASCII", u"A?B", u"A?B"},
        {"41 00 42", "ISO-8859-1", std::u16string(u"A\0B", 3), std::u16string(u"A\0B", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.byName, charset::toWString(bytes(c.in), c.set)) << c.in << " " << c.set;
        EXPECT_EQ(c.byHandle, charset::toWStringH(bytes(c.in), charset::getCharsetHandler(c.set)))
            << c.in << " " << c.set;
    }
    EXPECT_EQ(u"", charset::toWString("abc", "NO-SUCH-SET"));
    EXPECT_EQ(u"", charset::toWStringH("abc", nullptr));
    std::u16string out = u"old";
    // Empty input reports false and still clears the old content.
    EXPECT_FALSE(charset::toWString("", out, "UTF-8"));
    EXPECT_EQ(u"", out);
}

TEST(CharsetConversions, RawForms)
{
    // Encoding: the buffer holds the whole characters that fit; the result is the size needed.
    char small[1] = {'x'};
    // "é" needs two UTF-8 bytes; with one byte of room nothing is stored, yet the needed size 2
    // comes back.
    EXPECT_EQ(2u, charset::toString(u"\u00E9", small, 1, "UTF-8"));
    EXPECT_EQ('x', small[0]);
    char buffer[16] = {};
    // 1 + 2 + 2 = 5 bytes are needed; four bytes hold "a" and the first "é" (3 bytes), since the
    // second would be split.
    EXPECT_EQ(5u, charset::toString(u"a\u00E9\u00E9", buffer, 4, "UTF-8"));
    EXPECT_EQ("61 C3 A9", hexOf(std::string(buffer, 3)));
    // The text ends at its U+0000, so only "A" is counted.
    EXPECT_EQ(1u, charset::toString(u"A\0B", buffer, sizeof buffer, "UTF-8"));
    EXPECT_EQ(0u, charset::toString(u"", buffer, sizeof buffer, "UTF-8"));
    EXPECT_EQ(0u, charset::toString(u"A", buffer, sizeof buffer, "NO-SUCH-SET"));
    EXPECT_EQ(0u, charset::toStringH(u"A", buffer, sizeof buffer, nullptr));
    // The UTF-16 handle writes a byte-order mark first: FE FF then 00 41, four bytes.
    EXPECT_EQ(
        4u, charset::toStringH(u"A", buffer, sizeof buffer, charset::getCharsetHandler("UTF-16")));
    EXPECT_EQ(0u, charset::toString(u"\u00E9", buffer, sizeof buffer, "US-ASCII"));

    // Decoding: units past the buffer are counted, not stored.
    char16_t units[2] = {u'x', u'x'};
    // All three units are counted but only one is stored; units[1] keeps its "x".
    EXPECT_EQ(3u, charset::toWString("abc", 3, units, 1, "UTF-8"));
    EXPECT_EQ(u'a', units[0]);
    EXPECT_EQ(u'x', units[1]);
    EXPECT_EQ(0u, charset::toWString("abc", 0, units, 2, "UTF-8"));
    EXPECT_EQ(0u, charset::toWString("abc", 3, units, 2, "NO-SUCH-SET"));
    // A null buffer of size zero just counts: the emoji is a surrogate pair, two units.
    EXPECT_EQ(2u, charset::toWString("\xF0\x9F\x98\x80", 4, nullptr, 0, "UTF-8"));
    // By handle decoding stops at FF, so only "a" is counted.
    EXPECT_EQ(1u, charset::toWStringH("a\xFF"
                                      "b",
                                      3, units, 2, charset::getCharsetHandler("UTF-8")));
}

TEST(CharsetConversions, IntegrityBlock)
{
    void* utf8 = charset::getCharsetHandler("UTF-8");
    // The integrity block is the longest leading part that ends on a whole character: the lone C3
    // lead is cut off.
    EXPECT_EQ(2u, charset::getIntegrityBlock("ab\xC3", 3, utf8));
    EXPECT_EQ(2u, charset::getIntegrityBlock("\xC3\xA9", 2, utf8));
    // A continuation byte at the start leaves no whole character before it.
    EXPECT_EQ(0u, charset::getIntegrityBlock("\x80"
                                             "a",
                                             2, utf8));
    // Without a handle the whole length is taken.
    EXPECT_EQ(3u, charset::getIntegrityBlock("ab\xC3", 3, nullptr));
    // Two Shift_JIS pairs make 4 bytes; the lone 82 lead is left out.
    EXPECT_EQ(4u, charset::getIntegrityBlock("\x82\xA0\x82\xA0\x82", 5,
                                             charset::getCharsetHandler("SJIS")));
    // The high surrogate D83D has only half of its low surrogate after it, so the block ends
    // before it, after 00 41.
    EXPECT_EQ(2u, charset::getIntegrityBlock("\x00\x41\xD8\x3D\xDE", 5,
                                             charset::getCharsetHandler("UTF-16BE")));
}

TEST(CharsetConversions, EncodingDropsWhatTheSetLacks)
{
    EXPECT_EQ("a", charset::toString(u"a\u00E9", "US-ASCII"));
    EXPECT_EQ("", charset::toString(u"\u00E9", "US-ASCII"));
    // A lone surrogate is dropped from UTF-8 output; below, a whole pair ISO-8859-1 lacks goes as
    // one.
    EXPECT_EQ("ab", charset::toString(u"a\xD800"
                                      u"b",
                                      "UTF-8"));  // a lone surrogate
    EXPECT_EQ("ab", charset::toString(u"a\xD83D\xDE00"
                                      u"b",
                                      "ISO-8859-1"));  // a whole pair
    std::string out = "old";
    // When no character is left, encoding reports false and empties out.
    EXPECT_FALSE(charset::toString(u"\u0416", out, "ISO-8859-1"));
    EXPECT_EQ("", out);
}

TEST(CharsetConversions, CaseMapping)
{
    EXPECT_EQ("\xC3\xA0"
              "b",
              charset::toLowerUtf8("\xC3\x80"
                                   "B"));
    // Uppercasing can lengthen text: "ß" becomes "SS".
    EXPECT_EQ("STRASSE", charset::toUpperUtf8("stra\xC3\x9F"
                                              "e"));
    EXPECT_EQ("\xD0\xBF\xD1\x80\xD0\xB8", charset::toLowerUtf8("\xD0\x9F\xD0\xA0\xD0\x98"));
    // The embedded NUL ends the input, so "CD" is lost.
    EXPECT_EQ("ab", charset::toLowerUtf8(std::string("AB\0CD", 5)));
    // The invalid byte FF becomes U+FFFD, bytes EF BF BD.
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              charset::toLowerUtf8("A\xFF"
                                   "B"));
    std::u16string wide = u"X";
    // The wide form appends to the string it is given instead of replacing it.
    charset::wtoLowerUtf8(wide, "AB");
    EXPECT_EQ(u"Xab", wide);
}

}  // namespace
