// Display names (decoding and encoding of header text) and phrase quoting.
#include "mime/addresses/rfc5322.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rfc5322::DisplayName;

// Parts written as "text/charset" joined by "|".
std::string parts(const DisplayName& name)
{
    std::string out;
    // Plain parts carry an empty charset, so they show as "text/".
    for (const DisplayName::Part& part : name)
        out += (out.empty() ? "" : "|") + part.text + "/" + part.charset;
    return out;
}

// One decoding row: the raw header text, the decoded text that get returns, and the parts as the
// helper writes them.
struct DecodeCase {
    const char* raw;
    const char* text;
    const char* parts;
};

// Charset names come out upper-cased, with any "*language" suffix removed. Blanks and folds
// between two encoded words are dropped. Text in another charset is converted to UTF-8 for get,
// while the part keeps its source charset. A word with an unknown encoding, or with a blank
// inside, stays plain text.
const DecodeCase kDecodes[] = {
    {" =?UTF-8?B?SsO2cmc=?= ", "J\xc3\xb6rg", "J\xc3\xb6rg/UTF-8"},
    {"=?utf-8?b?SsO2cmc=?=", "J\xc3\xb6rg", "J\xc3\xb6rg/UTF-8"},
    {"=?UTF-8?Q?J=C3=B6rg?= =?UTF-8?Q?_M?=", "J\xc3\xb6rg M", "J\xc3\xb6rg/UTF-8| M/UTF-8"},
    {"=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab", "a/UTF-8|b/UTF-8"},
    {"Dr. =?UTF-8?Q?J=C3=B6rg?=", "Dr. J\xc3\xb6rg", "Dr. /|J\xc3\xb6rg/UTF-8"},
    // The blank after an encoded word stays with the plain text that follows it.
    {"=?UTF-8?Q?J=C3=B6rg?= Smith", "J\xc3\xb6rg Smith", "J\xc3\xb6rg/UTF-8| Smith/"},
    {"=?ISO-8859-1?Q?Andr=E9_Pirard?=", "Andr\xc3\xa9 Pirard", "Andr\xc3\xa9 Pirard/ISO-8859-1"},
    {"=?KOI8-R?B?8NLJ18XU?=", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
     "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82/KOI8-R"},
    {"=?UTF-8*en?Q?Hi?=", "Hi", "Hi/UTF-8"},
    // Raw 8-bit text: plain pieces whose concatenation is the input.
    {"Ab C\xc3\xb6 =?UTF-8?Q?x?=", "Ab C\xc3\xb6 =?UTF-8?Q?x?=", "Ab C/|\xc3\xb6 =?UTF-8?Q?x?=/"},
    // A "=?" that begins no word stops decoding; the rest stays as it is.
    {"a =?bad =?UTF-8?Q?x?=", "a =?bad =?UTF-8?Q?x?=", "a /|=?bad =?UTF-8?Q?x?=/"},
    {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?=/"},
    {"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?=/"},
    // Quoted strings lose their quotes; encoded words inside them are decoded too.
    {"\"Smith, John\"", "Smith, John", "Smith, John/"},
    {"\"a\\\"b\" c", "a\"b c", "a\"b c/"},
    {"\"=?UTF-8?B?SsO2cmc=?=\"", "J\xc3\xb6rg", "J\xc3\xb6rg/UTF-8"},
    {"", "", ""},
};

TEST(Rfc5322DisplayName, DecodeTable)
{
    for (const DecodeCase& c : kDecodes) {
        DisplayName name;
        // setRawString returns true for every row, including those where nothing could be decoded.
        EXPECT_TRUE(name.setRawString(c.raw));
        EXPECT_EQ(c.text, name.get()) << c.raw;
        EXPECT_EQ(c.parts, parts(name)) << c.raw;
    }
}

TEST(Rfc5322DisplayName, WordDecoder)
{
    std::string charset = "kept", text;
    // A malformed word makes decode return false, copy the input into the text and leave the
    // charset untouched.
    EXPECT_FALSE(DisplayName::decode("=?UTF-8?B?=", charset, text));
    EXPECT_EQ("=?UTF-8?B?=", text);
    EXPECT_EQ("kept", charset);
    EXPECT_FALSE(DisplayName::decode("=?koi8-r?x?abc?=", charset, text));
    // Here the charset is read, upper-cased and stored even though the unknown encoding makes
    // decode fail.
    EXPECT_EQ("KOI8-R", charset);
    // A lowercase q is accepted, and an underscore decodes to a blank.
    EXPECT_TRUE(DisplayName::decode("=?us-ascii?q?a_b?=", charset, text));
    EXPECT_EQ("a b", text);
    EXPECT_EQ("US-ASCII", charset);
}

TEST(Rfc5322DisplayName, Encode)
{
    DisplayName name;
    // Without a charset, ASCII text is left bare unless a special such as the comma forces quotes;
    // quotes inside are escaped and CRLF is removed. A given charset, or non-ASCII text (UTF-8 by
    // default, else the mail charset), gives one B-encoded word.
    EXPECT_EQ("John Smith", name.encode("John Smith", ""));
    EXPECT_EQ("\"Smith, John\"", name.encode("Smith, John", ""));
    EXPECT_EQ("\"a\\\"b\"", name.encode("a\"b", ""));
    EXPECT_EQ("\"ab\"", name.encode("a\r\nb", ""));
    EXPECT_EQ("=?KOI8-R?B?YWI=?=", name.encode("ab", "KOI8-R"));
    EXPECT_EQ("=?UTF-8?B?"
              "?=",
              name.encode("", "UTF-8"));
    EXPECT_EQ("=?UTF-8?B?w7Y=?=", name.encode("\xc3\xb6", ""));
    name.setMailCharset("ISO-8859-1");
    EXPECT_EQ("=?ISO-8859-1?B?9g==?=", name.encode("\xf6", ""));

    // "=?ab?c?=" counts as coded, while the shorter "=?a?b?=" does not.
    EXPECT_TRUE(DisplayName::is_coded("=?ab?c?="));
    EXPECT_FALSE(DisplayName::is_coded("=?a?b?="));
    EXPECT_TRUE(DisplayName::is_coded("=?ab?cd?="));
}

TEST(Rfc5322DisplayName, EncodeAllPartsAndSet)
{
    DisplayName name;
    // In getRawString, a plain part with a trailing blank is quoted. A part added with false
    // follows the previous one directly, and one added with true comes after a blank.
    name.addPart("Dr. ", "", false);
    name.addPart("J\xc3\xb6rg", "UTF-8", false);
    name.addPart("M", "UTF-8", true);
    EXPECT_EQ("\"Dr. \"=?UTF-8?B?SsO2cmc=?= =?UTF-8?B?TQ==?=", name.getRawString());
    EXPECT_EQ("", name.get());  // addPart leaves the decoded text alone

    // The text-and-charset constructor stores one encoded part and sets the mail charset; reading
    // its raw string back gives the text again.
    DisplayName set("J\xc3\xb6rg", "UTF-8");
    EXPECT_EQ("=?UTF-8?B?SsO2cmc=?=", set.getRawString());
    EXPECT_EQ("UTF-8", set.getMailCharset());
    ASSERT_EQ(1u, set.size());
    DisplayName back(set.getRawString());
    EXPECT_EQ("J\xc3\xb6rg", back.get());

    DisplayName raw("a");
    raw.addRawPart("b", true);
    EXPECT_EQ("a b", raw.getRawString());
    // Unlike addPart text, addRawPart text also shows in get.
    EXPECT_EQ("a b", raw.get());
    raw.clear();
    EXPECT_EQ(0u, raw.size());
    EXPECT_EQ("", raw.getRawString());
}

TEST(Rfc5322Quote, CharacterClassesSplitThePrintableRange)
{
    // Over all 256 byte values, is_text and is_quotable never both hold. Together they cover
    // exactly tab and 0x20 to 0x7E, so no byte from 0x80 up is in either.
    for (int c = 0; c < 256; ++c) {
        bool text = rfc5322::is_text(static_cast<char>(c));
        bool quotable = rfc5322::is_quotable(static_cast<char>(c));
        EXPECT_FALSE(text && quotable) << c;
        EXPECT_EQ((c >= 0x20 && c <= 0x7E) || c == '\t', text || quotable) << c;
    }
}

struct QuoteCase {
    std::string in;
    std::string quoted;
};

// Unquoted input with specials is quoted, with a backslash before each special. Quoted input is
// unquoted and requoted. Control bytes are dropped and non-ASCII bytes stay. An unclosed quote, a
// trailing backslash or an escaped control byte gives "".
const QuoteCase kQuotes[] = {
    {"John Smith", "John Smith"},
    {"Smith, John", "\"Smith\\, John\""},
    {"a{b", "\"a\\{b\""},
    {"\"Smith, John\"", "\"Smith\\, John\""},
    {"\"a\\\"b\"", "\"a\\\"b\""},
    {"a\x01"
     "b",
     "ab"},
    {"J\xc3\xb6rg", "J\xc3\xb6rg"},
    {"\"open", ""},
    {"\"a\\", ""},
    {"\"a\\\x01\"", ""},
};

TEST(Rfc5322Quote, QuoteString)
{
    for (const QuoteCase& c : kQuotes)
        EXPECT_EQ(c.quoted, rfc5322::QuoteString(c.in)) << c.in;
}

TEST(Rfc5322Quote, UnquoteString)
{
    EXPECT_EQ("Smith, John", rfc5322::UnquoteString("\"Smith\\, John\""));
    // A quoted string with an unescaped special yields this error text, not an empty string.
    // Unquoted text with a special or a backslash yields "".
    EXPECT_EQ("Error: '\\' expected before quotable the symbol",
              rfc5322::UnquoteString("\"Smith, John\""));
    EXPECT_EQ("", rfc5322::UnquoteString("a,b"));
    EXPECT_EQ("", rfc5322::UnquoteString("a\\b"));
    EXPECT_EQ("", rfc5322::UnquoteString("\"open"));
    EXPECT_EQ("John Smith", rfc5322::UnquoteString("John Smith"));
    for (const QuoteCase& c : kQuotes) {
        // Only rows whose input has no quote and no control byte round-trip, since the others come
        // back unquoted or stripped.
        bool plainInput =
            c.in.find('"') == std::string::npos && c.in.find('\x01') == std::string::npos;
        if (!c.quoted.empty() && plainInput) {
            EXPECT_EQ(c.in, rfc5322::UnquoteString(c.quoted)) << c.in;
        }
    }
}

}  // namespace
