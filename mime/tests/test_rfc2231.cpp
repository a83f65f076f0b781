/*
 * Tests rfc2231::parseField, which splits a header value into its main value and a map from
 * parameter name to a record of value, kind, charset and encoding letter, and reports whether the
 * whole text parsed. The parameterized cases cover quoting, starred continuation pieces, encoded
 * words, repeated names and folding. Two further cases check an embedded NUL and a very long
 * input. As the cases show, starred values are joined but left percent-encoded, while quoted
 * values are unquoted.
 */
#include "mime/fields/rfc2231.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected record for one parameter; encoding stays 0 unless the value is an encoded word, and
// charset stays empty unless one is named.
struct Expected {
    std::string name;
    std::string value;
    int kind;
    std::string charset;
    char encoding;
};

// parses is the expected return; the main value and parameters are checked even when parsing
// fails, since a failed parse still reports what it read.
struct GrammarCase {
    std::string text;
    bool parses;
    std::string mainValue;
    std::vector<Expected> params;
};

class Rfc2231Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Rfc2231Grammar, SplitsValueAndParameters)
{
    const GrammarCase& c = GetParam();
    rfc2231::ParsedField out;
    EXPECT_EQ(rfc2231::parseField(c.text.c_str(), c.text.size(), out), c.parses) << c.text;
    EXPECT_EQ(out.first, c.mainValue) << c.text;
    ASSERT_EQ(out.second.size(), c.params.size()) << c.text;
    for (const Expected& e : c.params) {
        // Lookup is by exact name, so "Name" and "name" are separate entries.
        auto it = out.second.find(e.name);
        ASSERT_NE(it, out.second.end()) << c.text << " lacks " << e.name;
        EXPECT_EQ(it->second.value, e.value) << c.text;
        EXPECT_EQ(it->second.kind, e.kind) << c.text;
        EXPECT_EQ(it->second.charset, e.charset) << c.text;
        EXPECT_EQ(it->second.encoding, e.encoding) << c.text;
    }
}

// A quoted value gets kind 1, an empty quoted value kind 0 while spaces keep kind 1, and a bare
// name kind 0 with no value; starred pieces join in order with kind 3 and stay percent-encoded,
// while an unstarred piece joined to them has '%' escaped to %25; an encoded word yields its
// charset and a lowercase encoding letter, quoted or not; a fold before ';' is dropped but one
// inside an encoded-word value is kept; "a=1" fails yet reports "a" as the main value.
INSTANTIATE_TEST_SUITE_P(
    Values, Rfc2231Grammar,
    ::testing::Values(
        GrammarCase{
            "text/plain; charset=\"utf-8\"", true, "text/plain", {{"charset", "utf-8", 1, "", 0}}},
        GrammarCase{"attachment; filename*0*=utf-8''%e2%82%ac; filename*1*=%20x.txt",
                    true,
                    "attachment",
                    {{"filename", "%e2%82%ac%20x.txt", 3, "utf-8", 0}}},
        GrammarCase{"attachment; filename=\"=?utf-8?B?w6Q=?=\"",
                    true,
                    "attachment",
                    {{"filename", "=?utf-8?B?w6Q=?=", 1, "utf-8", 'b'}}},
        GrammarCase{"attachment; filename==?koi8-r?Q?abc?=",
                    true,
                    "attachment",
                    {{"filename", "=?koi8-r?Q?abc?=", 1, "koi8-r", 'q'}}},
        GrammarCase{"x; a=\"\"", true, "x", {{"a", "", 0, "", 0}}},
        GrammarCase{"x; a=\"  \"", true, "x", {{"a", "  ", 1, "", 0}}},
        GrammarCase{
            "x; Name=1; name=2", true, "x", {{"Name", "1", 1, "", 0}, {"name", "2", 1, "", 0}}},
        GrammarCase{"", true, "", {}}, GrammarCase{"a=1", false, "a", {}},
        GrammarCase{"multipart/mixed; boundary=\"==b (x)\"",
                    true,
                    "multipart/mixed",
                    {{"boundary", "==b (x)", 1, "", 0}}},
        // A repeated parameter keeps its first value instead of gluing both together.
        GrammarCase{"x; a=1; a=2", true, "x", {{"a", "1", 1, "", 0}}},
        GrammarCase{"attachment; filename=evil.exe; filename=.txt",
                    true,
                    "attachment",
                    {{"filename", "evil.exe", 1, "", 0}}},
        // A bare name does not become the main value.
        GrammarCase{"text/plain; flowed", true, "text/plain", {{"flowed", "", 0, "", 0}}},
        // Only a complete charset'language' group names a charset.
        GrammarCase{"attachment; filename*=report.pdf",
                    true,
                    "attachment",
                    {{"filename", "report.pdf", 3, "", 0}}},
        GrammarCase{
            "attachment; filename*=''abc", true, "attachment", {{"filename", "abc", 3, "", 0}}},
        GrammarCase{"attachment; filename*=utf-8'en'%41",
                    true,
                    "attachment",
                    {{"filename", "%41", 3, "utf-8", 0}}},
        // Continuation pieces without '*' and quoted-pairs inside quotes.
        GrammarCase{"x; name*0=\"a\"; name*1=\"b c\"", true, "x", {{"name", "ab c", 1, "", 0}}},
        GrammarCase{"x; name*0*=utf-8''%41; name*1=\"5%\"",
                    true,
                    "x",
                    {{"name", "%415%25", 3, "utf-8", 0}}},
        GrammarCase{"x; a=\"q\\\"uote\\\\d\"", true, "x", {{"a", "q\"uote\\d", 1, "", 0}}},
        GrammarCase{"x; a=\"unbalanced", false, "x", {{"a", "", 0, "", 0}}},
        // A fold before the next ';' is not part of the value; one between two items is.
        GrammarCase{"image/jpeg; name=\"wibble.JPG\"\r\n ; x-mac-type=\"4A50\"",
                    true,
                    "image/jpeg",
                    {{"name", "wibble.JPG", 1, "", 0}, {"x-mac-type", "4A50", 1, "", 0}}},
        GrammarCase{"text/plain; charset=us-ascii\r\n\t;format=flowed",
                    true,
                    "text/plain",
                    {{"charset", "us-ascii", 1, "", 0}, {"format", "flowed", 1, "", 0}}},
        GrammarCase{"x; a=abc\t; b=\"x\"\tdef",
                    true,
                    "x",
                    {{"a", "abc", 1, "", 0}, {"b", "x\tdef", 1, "", 0}}},
        GrammarCase{
            "x; a=abc\r\n ; b=1", true, "x", {{"a", "abc", 1, "", 0}, {"b", "1", 1, "", 0}}},
        GrammarCase{"x; a==?utf-8?Q?a?=\r\n =?utf-8?Q?b?=",
                    true,
                    "x",
                    {{"a", "=?utf-8?Q?a?=\r\n =?utf-8?Q?b?=", 1, "utf-8", 'q'}}}));

// The length is passed separately, so the NUL inside the 8 bytes is seen and makes the parse fail.
TEST(Rfc2231Grammar, EmbeddedNulDoesNotParse)
{
    std::string text("x; a=b\0c", 8);
    rfc2231::ParsedField out;
    EXPECT_FALSE(rfc2231::parseField(text.c_str(), text.size(), out));
}

// 20000 distinct names, each a single starred piece numbered by its own index, must all be kept,
// and parsing must finish.
TEST(Rfc2231Grammar, LongHostileValueFinishes)
{
    std::string text = "x";
    for (int i = 0; i < 20000; ++i)
        text += "; a" + std::to_string(i) + "*" + std::to_string(i) + "*=%41";
    rfc2231::ParsedField out;
    EXPECT_TRUE(rfc2231::parseField(text.c_str(), text.size(), out));
    EXPECT_EQ(out.second.size(), 20000u);
}

}  // namespace
