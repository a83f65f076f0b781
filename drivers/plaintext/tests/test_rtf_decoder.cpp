// The RTF decoder: text, destinations, escapes, code pages, the depth limit and the result
// codes, and the setting that sets the limit.
#include <gtest/gtest.h>

#include <string>

#include "drivers/plaintext/PlaintextSettings.h"
#include "drivers/plaintext/RTFDecoder.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"

namespace {

// Checks CRTFDecoder by feeding it RTF bytes and comparing its return code and UTF-8 result with
// what is expected. A table of cases runs through one parameterized test, and separate tests cover
// textUnicode, the group depth limit and the rtf_max_depth setting. The depth limit is static
// state shared by every decoder. The test that lowers it sets it back to kDefaultMaxDepth straight
// after decoding, and the setting test ends by reading an empty option string, which leaves the
// default in place.
struct Decoded {
    int code;
    std::string text;
};

// A fresh decoder is used for every call, so no code page or other state carries over from one
// case to the next, and the code and text come from that same decoder.
Decoded decode(const std::string& rtf)
{
    CRTFDecoder decoder;
    // The bytes are passed together with their length, so embedded NUL bytes reach the decoder;
    // the NUL rows of the table depend on this.
    int code = decoder.decode(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size());
    return {code, decoder.getUtf8Result()};
}

// Each case holds a label printed on failure, the input, the expected UTF-8 text and the expected
// return code.
struct Case {
    const char* label;
    std::string rtf;
    std::string text;
    int code;
};

class RtfCases : public ::testing::TestWithParam<Case> {};

// Both checks run even when the first fails, and the label names the row that failed.
TEST_P(RtfCases, DecodesAsListed)
{
    Decoded got = decode(GetParam().rtf);
    EXPECT_EQ(got.text, GetParam().text) << GetParam().label;
    EXPECT_EQ(got.code, GetParam().code) << GetParam().label;
}

// One keyword of a backslash and 100000 letters, far past the 31 letters the decoder keeps,
// followed by 100 digits that no int can hold; the row using it expects only the text after it.
const std::string kLongKeyword = "\\" + std::string(100000, 'k') + std::string(100, '7');

// Binary row, worked through: after \bin3 and its space, the next three bytes x}z are copied as
// text, so that brace closes no group, and " b" follows as ordinary text, giving "ax}z b". In the
// saturated row the count exceeds the rest of the input, so every remaining byte, braces included,
// is copied as text, the outer group is never closed, and the code is 3.
INSTANTIATE_TEST_SUITE_P(
    Rtf, RtfCases,
    ::testing::Values(
        Case{"a word in a group", "{\\rtf1\\ansi\\ansicpg1252 {word}}", "word", 0},
        Case{"no ansicpg: RTF's default CP1252", "{\\rtf1\\ansi \\'e9t\\'e9}", "été", 0},
        Case{"unknown ansicpg: CP1252 too", "{\\rtf1\\ansi\\ansicpg99999 \\'e9}", "é", 0},
        Case{"not an RTF head and no code page", "{\\ansi word}", "", 0},
        Case{"paragraphs, tab and quotes",
             "{\\rtf1\\ansicpg1252 a\\par b\\pard c\\tab d\\ldblquote e\\rdblquote}",
             "a\nb\nc\td\"e\"", 0},
        Case{"escaped braces and backslash", "{\\rtf1\\ansicpg1252 \\{\\}\\\\}", "{}\\", 0},
        Case{"file line ends carry no text", "{\\rtf1\\ansicpg1252 a\r\nb}", "ab", 0},
        Case{"skipped destinations",
             "{\\rtf1\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\stylesheet{\\s0 "
             "Normal;}}"
             "{\\info{\\title T}}{\\pict 0a0b}{\\*\\unknowndest hidden}{\\*\\bkmkstart x}text}",
             "text", 0},
        Case{"unknown keyword without star is ignored",
             "{\\rtf1\\ansicpg1252 {\\unknownword shown}}", "shown", 0},
        Case{"hex escape under 1252", "{\\rtf1\\ansicpg1252 \\'e9}", "é", 0},
        Case{"hex escape under 1251", "{\\rtf1\\ansicpg1251 \\'e9}", "й", 0},
        Case{"fcharset128 in the font table makes CP-932",
             "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset128 Mincho;}}\\'82\\'a0}", "あ",
             0},
        Case{"fcharset without a parameter is 128",
             "{\\rtf1{\\fonttbl{\\f0\\fcharset x;}}\\'82\\'a0}", "あ", 0},
        Case{"an ansicpg after it selects again",
             "{\\rtf1{\\fonttbl{\\f0\\fcharset128 x;}}\\ansicpg1251 \\'e9}", "й", 0},
        Case{"u characters are lost, fallbacks kept", "{\\rtf1\\ansicpg1252 a\\u233 e b}", "ae b",
             0},
        Case{"line adds nothing", "{\\rtf1\\ansicpg1252 a\\line b}", "ab", 0},
        Case{"binary run is copied", "{\\rtf1\\ansicpg1252 a\\bin3 x}z b}", "ax}z b", 0},
        Case{"saturated binary count runs to the end",
             "{\\rtf1\\ansicpg1252 \\bin99999999999999999999 {}x}", "{}x}", 3},
        Case{"backslash before NUL is a line feed",
             std::string("{\\rtf1\\ansicpg1252 a\\") + '\0' + "b}", "a\nb", 0},
        Case{"NUL bytes are dropped", "{\\rtf1\\ansicpg1252 a\\'00b}", "ab", 0},
        Case{"a long keyword is cut, its parameter read",
             "{\\rtf1\\ansicpg1252 " + kLongKeyword + " x}", "x", 0},
        Case{"a keyword's first 31 letters only",
             "{\\rtf1\\ansicpg1252 \\par" + std::string(40, 'x') + " y}", "y", 0},
        Case{"underflow", "{\\rtf1\\ansicpg1252 a}}b", "a", CRTFDecoder::ecStackUnderflow},
        Case{"unclosed group", "{\\rtf1\\ansicpg1252 a", "a", CRTFDecoder::ecUnmatchedBrace},
        Case{"bad hex digit", "{\\rtf1\\ansicpg1252 a\\'zz}", "a", CRTFDecoder::ecInvalidHex},
        Case{"backslash at the end", "{\\rtf1\\ansicpg1252 a\\", "a", CRTFDecoder::ecEndOfFile},
        Case{"minus at the end", "{\\rtf1\\ansicpg1252 a\\fi-", "a", CRTFDecoder::ecEndOfFile},
        Case{"keyword at the end", "{\\rtf1\\ansicpg1252 a\\par", "a\n",
             CRTFDecoder::ecUnmatchedBrace}));

TEST(RtfDecoder, NegativeParameterReachesTheKeyword)
{
    // With uc2 the wide text is what textUnicode gives, so the value of \u shows.
    CRTFDecoder decoder;
    const std::string rtf = "{\\uc2\\u-5 x\\u65 }";
    decoder.decode(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size());
    EXPECT_EQ(decoder.textUnicode(), std::u16string(u"\uFFFBA"));
}

// There is no \rtf head and no code page here, so the UTF-8 result is expected to be empty even
// though abc is plain text.
TEST(RtfDecoder, WideOutputWithoutCodePageGivesNothing)
{
    EXPECT_EQ(decode("{\\uc2 abc}").text, "");
}

// Under \ansicpg1251 the byte E9 becomes U+0439. The \'00 byte stays as a NUL unit in the wide
// text, whereas the UTF-8 result drops NUL bytes, as the NUL row of the table expects.
TEST(RtfDecoder, TextUnicodeDecodesWithTheCodePage)
{
    CRTFDecoder decoder;
    const std::string rtf = "{\\rtf1\\ansicpg1251 \\'e9\\'00x}";
    decoder.decode(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size());
    EXPECT_EQ(decoder.textUnicode(), std::u16string(u"\u0439\0x", 3));  // NUL kept here
}

// Without \rtf or \ansicpg, textUnicode still yields the words, while getUtf8Result gives an empty
// string for an input of this shape (see the "not an RTF head" row).
TEST(RtfDecoder, TextUnicodeDetectsWithoutCodePage)
{
    CRTFDecoder decoder;
    const std::string rtf = "{\\ansi plain words}";
    decoder.decode(reinterpret_cast<const unsigned char*>(rtf.data()), rtf.size());
    EXPECT_EQ(decoder.textUnicode(), u"plain words");
}

TEST(RtfDecoder, GroupsDeeperThanTheLimitEndTheParse)
{
    // With a limit of 3, the groups holding a, b and c are read, and the group opened before d
    // ends the parse with ecStackOverflow; the text read up to that point is kept.
    CRTFDecoder::setMaxDepth(3);
    Decoded got = decode("{\\rtf1\\ansicpg1252 a{b{c{d}}}}");
    // This is restored straight away because the limit is static and would otherwise apply to
    // every later test.
    CRTFDecoder::setMaxDepth(CRTFDecoder::kDefaultMaxDepth);
    EXPECT_EQ(got.code, CRTFDecoder::ecStackOverflow);
    EXPECT_EQ(got.text, "abc");

    // In 100000 nested groups that each begin with y, the outer group and kDefaultMaxDepth - 1
    // inner groups are read before the limit stops the parse.
    std::string deep = "{\\rtf1\\ansicpg1252 x";
    for (int i = 0; i < 100000; ++i)
        deep += "{y";
    got = decode(deep);
    EXPECT_EQ(got.code, CRTFDecoder::ecStackOverflow);
    EXPECT_EQ(got.text, "x" + std::string(CRTFDecoder::kDefaultMaxDepth - 1, 'y'));
}

// The option string is read through the test helper, and the function returns the static limit it
// left in place.
int depthAfterReading(const std::string& options)
{
    plaintext_test::readSettings(options);
    return CRTFDecoder::maxDepth();
}

TEST(RtfDecoder, DepthSettingFromTheOpenString)
{
    // Values below 1 are raised to 1, values above kRtfMaxDepthCeiling are cut down to it, and a
    // non-number or an absent key gives kDefaultMaxDepth; other keys such as log are passed over.
    EXPECT_EQ(depthAfterReading("log=on rtf_max_depth=5"), 5);
    EXPECT_EQ(depthAfterReading("rtf_max_depth=0"), 1);
    EXPECT_EQ(depthAfterReading("rtf_max_depth=999999"), plaintext::kRtfMaxDepthCeiling);
    EXPECT_EQ(depthAfterReading("rtf_max_depth=many"), CRTFDecoder::kDefaultMaxDepth);
    EXPECT_EQ(depthAfterReading(""), CRTFDecoder::kDefaultMaxDepth);
}

}  // namespace
