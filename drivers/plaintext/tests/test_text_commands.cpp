// The text commands called on the command object: which character set decodes a document, the
// declared-charset search, the error replies, and the members no command reaches.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "charset/CharsetConverter.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/DeclaredCharset.h"
#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/tests/detection_samples.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"

namespace {

using plaintext_test::commands;
using plaintext_test::failure;

// Built on first use: the charset library's tables are not there yet while globals are made.
const std::string& russian()
{
    static const std::string text = plaintext_test::detectionSamples().at("ru");
    return text;
}

const std::string& russian1251()
{
    static const std::string text = charset::from_utf8(russian(), "CP1251");
    return text;
}

const std::pair<std::string, std::string> kNotRecognized{"not_recognized",
                                                         "Encoding was not recognized"};
const std::pair<std::string, std::string> kConvertingError{"converting_error",
                                                           "Encoding convertion error"};

struct DeclarationCase {
    std::string data;
    bool found;
    std::string value;
};

TEST(DeclaredCharset, SearchAsListed)
{
    const std::string pad300(300, ' ');
    const DeclarationCase cases[] = {
        {"<meta charset=\"windows-1251\">", true, "windows-1251"},
        {"<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>", true, "koi8-r"},
        {"charset=utf-8;x", true, "utf-8"},
        {"charset = utf-8", true, ""},  // the blank after "=" ends the value
        {"charset=a\tb", true, "a"},
        {"charset=a\r\nb", true, "a"},
        {"charset=a/b", true, "a"},
        {std::string("charset=a\0b", 11), true, "a"},
        {"charset=" + std::string(60, 'x'), true, std::string(49, 'x')},
        {"charset is unset", false, ""},  // no "=" after it before the end
        {"charset=", true, ""},
        {"charset=\"", true, ""},
        {"CHARSET=utf-8", false, ""},
        {"charse", false, ""},  // under 7 bytes: no declaration
        {"", false, ""},
        {pad300 + "charset=x", true, "x"},            // begins at 300: within the first 307 bytes
        {pad300 + " charset=x" + pad300, false, ""},  // begins at 301
        {std::string(10, ' ') + "charset=cp1251", true, "cp1251"},
    };
    for (const DeclarationCase& c : cases) {
        std::string value = "unchanged";
        EXPECT_EQ(plaintext::findDeclaredCharset(c.data, value), c.found) << c.data.substr(0, 40);
        EXPECT_EQ(value, c.found ? c.value : "unchanged") << c.data.substr(0, 40);
    }
    EXPECT_EQ(plaintext::declaredCharsetLimit(1000), 300);
    EXPECT_EQ(plaintext::declaredCharsetLimit(100), 93);
    EXPECT_LT(plaintext::declaredCharsetLimit(3), 0);
}

std::string html(const std::string& body, const std::string& charset = "",
                 const std::string& fallback = "")
{
    return commands()->htmlToText(body, charset, fallback);
}

TEST(HtmlToTextCommand, TheDecodingCharsetIsTheFirstKnownName)
{
    const std::string page = "<p>" + russian1251();
    const std::string expected = "\r\n" + russian();
    EXPECT_EQ(html(""), "");
    EXPECT_EQ(html(page, "windows-1251"), expected);            // the argument
    EXPECT_EQ(html("<meta charset=cp1251>" + page), expected);  // the declaration
    EXPECT_EQ(html(page), expected);                            // detection
    EXPECT_EQ(html("<meta charset=x-bogus>" + page, "", "cp1251"),
              expected);                                         // a bogus declaration yields
    EXPECT_EQ(html("<meta charset=x-bogus>" + page), expected);  // then detection
    EXPECT_EQ(html(page, "x-bogus", "x-bogus-too"), expected);   // a bogus argument too
    EXPECT_EQ(html("<b>7-bit</b> text"), "7-bit text");          // ASCII is US-ASCII
    // "charset = utf-8" declares nothing usable: the default decodes.
    EXPECT_EQ(html("charset = utf-8 " + russian(), "", "KOI8-R"),
              charset::to_utf8("charset = utf-8 " + russian(), "KOI8-R"));
    // No name known at all: the empty text, no error.
    EXPECT_EQ(html(std::string("\0abc", 4), "x-bogus", "x-bogus-too"), "");
}

TEST(HtmlToTextCommand, NulDoesNotHideTheRest)
{
    EXPECT_EQ(html(std::string("a\0b<br>c", 8), "utf-8"), "ab\r\nc");
    EXPECT_EQ(html(std::string("\0", 1), "utf-8"), "");
}

TEST(RtfToTextCommand, TextOrConvertingError)
{
    EXPECT_EQ(commands()->rtfToText("", "", ""), "");
    EXPECT_EQ(commands()->rtfToText("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "", ""), "При");
    EXPECT_EQ(commands()->rtfToText("{\\rtf1 plain}", "", "koi8-r"), "plain");
    EXPECT_EQ(failure([] { commands()->rtfToText("{\\ansi no code page}", "", "windows-1251"); }),
              kConvertingError);
    EXPECT_EQ(failure([] { commands()->rtfToText("not rtf", "cp1251", ""); }), kConvertingError);
}

std::string utf8(const std::string& data, const std::string& charset,
                 const std::string& fallback = "")
{
    return commands()->toUtf8(data, charset, fallback);
}

TEST(ToUtf8Command, CharsetChoicesAndFailures)
{
    const std::string invalid = "\xFF\xFE not UTF-8";
    EXPECT_EQ(utf8(invalid, "UTF-8"), invalid);
    EXPECT_EQ(utf8(invalid, "utf8"), invalid);
    EXPECT_EQ(utf8(invalid, "Utf-8x"), invalid);
    EXPECT_EQ(utf8("", ""), "");
    EXPECT_EQ(utf8(russian1251(), "windows-1251"), russian());
    // A declaration outside the six trusted names yields to the default, without detection.
    const std::string koi = "<meta charset=koi8-r>" + russian1251();
    EXPECT_EQ(failure([&] { utf8(koi, ""); }), kNotRecognized);
    EXPECT_EQ(utf8(koi, "", "cp1251"), "<meta charset=koi8-r>" + russian());
    EXPECT_EQ(failure([&] { utf8("<meta charset=utf-8>" + russian(), ""); }), kNotRecognized);
    // A trusted one, quoted, converts.
    EXPECT_EQ(utf8("<meta charset=\"WINDOWS-1251\">" + russian1251(), ""),
              "<meta charset=\"WINDOWS-1251\">" + russian());
    // A declaration after byte 307 is not seen: detection decides.
    const std::string late = russian1251() + std::string(400, ' ') + "charset=koi8-r";
    EXPECT_EQ(utf8(late, ""), russian() + std::string(400, ' ') + "charset=koi8-r");
    // An empty value leads to detection too.
    EXPECT_EQ(utf8("charset = utf-8 " + russian1251(), ""), "charset = utf-8 " + russian());
    // A bogus argument fails and the default is tried.
    EXPECT_EQ(utf8(russian1251(), "x-bogus", "cp1251"), russian());
    EXPECT_EQ(failure([&] { utf8(russian1251(), "x-bogus"); }), kConvertingError);
    // Nothing names a set: the default, else not_recognized.
    EXPECT_EQ(utf8(std::string("\0a\0b", 4), "", "UTF-16BE"), "ab");
    EXPECT_EQ(failure([] { utf8(std::string("\0ab", 3), ""); }), kNotRecognized);
}

// A charset the document declares is outside input: every spelling of UTF-8 it may declare
// gets the same cleaned text, while the caller's own "utf-8..." argument passes unchecked.
TEST(ToUtf8Command, EveryDeclaredSpellingOfUtf8IsCleaned)
{
    const std::string bytes = "\xFF ok \xC3\xA9 \xC3";
    for (const std::string declaration :
         {"<meta charset=UTF-8>", "<meta charset=UTF8>", "<meta charset=\"UTF8\">"}) {
        EXPECT_EQ(utf8(declaration + bytes, ""), declaration + " ok \xC3\xA9 ") << declaration;
        EXPECT_EQ(utf8(declaration + bytes, "", "cp1251"), declaration + " ok \xC3\xA9 ")
            << declaration;
    }
    EXPECT_EQ(utf8("<meta charset=UTF8>" + bytes, "UTF8"), "<meta charset=UTF8>" + bytes);
    EXPECT_EQ(utf8(bytes, "utf8"), bytes);
}

// What this driver cleans is UTF-8 as RFC 3629 has it: forms past U+10FFFF and the old five-
// and six-byte forms go as any invalid bytes do, whether the document declares UTF-8 or is
// detected as UTF-8; the caller's own "utf-8" still passes the bytes as written.
TEST(ToUtf8Command, ACleanedTextEndsAtU10FFFF)
{
    const std::string beyond = "\xF4\x90\x80\x80 \xF5\x80\x80\x80 \xF7\xBF\xBF\xBF "
                               "\xF8\x88\x80\x80\x80 \xFC\x84\x80\x80\x80\x80 \xF4\x8F\xBF\xBF";
    const std::string kept = "     \xF4\x8F\xBF\xBF";
    for (const std::string declaration : {"<meta charset=UTF8>", "<meta charset=\"UTF-8\">"})
        EXPECT_EQ(utf8(declaration + beyond, ""), declaration + kept) << declaration;
    ASSERT_EQ("UTF-8", charset::detect(russian() + beyond));
    EXPECT_EQ(utf8(russian() + beyond, ""), russian() + kept);
    EXPECT_EQ(utf8(russian() + beyond, "", "cp1251"), russian() + kept);
    EXPECT_EQ(utf8(beyond, "utf-8"), beyond);
}

TEST(ConvertEncodingCommand, SourceTargetAndFailures)
{
    auto convert = [](const std::string& data, const std::string& from, const std::string& to) {
        return commands()->convert_encoding(data, from, to);
    };
    EXPECT_EQ(failure([&] { convert("", "", ""); }), kNotRecognized);
    EXPECT_EQ(convert("", "cp1251", ""), "");
    EXPECT_EQ(convert(russian1251(), "cp1251", ""), russian());
    EXPECT_EQ(convert(russian1251(), "", "KOI8-R"), charset::from_utf8(russian(), "KOI8-R"));
    EXPECT_EQ(convert("\xFF", "x", "x"), "\xFF");
    EXPECT_EQ(failure([&] { convert(russian1251(), "x-bogus", ""); }), kConvertingError);
}

TEST(CanConvertToTextCommand, OnlyMessagesWithAnEmptyRegistry)
{
    EXPECT_TRUE(commands()->canConvertToText("Message/RFC822; x=1"));
    EXPECT_TRUE(commands()->canConvertToText("message/rfc822  "));
    EXPECT_FALSE(commands()->canConvertToText(" message/rfc822"));
    EXPECT_FALSE(commands()->canConvertToText("text/plain"));
    EXPECT_FALSE(commands()->canConvertToText(""));
}

class DigestFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/plaintext-digest-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

TEST_F(DigestFiles, FileDigestEqualsTheDigestOfItsBytes)
{
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 7);
    std::ofstream(path("data"), std::ios::binary) << bytes;
    std::ofstream(path("empty"), std::ios::binary);
    binary_buffer buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    EXPECT_EQ(commands()->hashTigerFile(path("data")), commands()->hashTiger(buffer));
    EXPECT_EQ(commands()->hashTiger(binary_buffer()), "GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y");
    EXPECT_EQ(commands()->hashTigerFile(path("empty")), "GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y");
}

TEST_F(DigestFiles, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const std::string& target : {path("missing"), path("fifo"), m_dir}) {
        auto got = failure([&] { commands()->hashTigerFile(target); });
        EXPECT_EQ(got, std::make_pair(std::string("error"), "Can't open file: " + target));
    }
}

TEST(NeedComplete, TextIsIncompleteOtherwiseTheRegistryDecides)
{
    EXPECT_EQ(commands()->needComplete("Text/HTML").as_str(), "incomplete");
    EXPECT_EQ(commands()->needComplete("application/context").as_str(), "incomplete");
    EXPECT_EQ(commands()->needComplete("application/pdf").as_str(), "notfound");
}

}  // namespace
