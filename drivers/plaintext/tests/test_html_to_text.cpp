// The HTML converter: tags, line breaks, references, links, skipped elements and table cells,
// its tables (the entities against Python's list of HTML 4.01's), and the two older variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"

using plaintext_test::u16;
using plaintext_test::u8;

namespace {

// Each call builds a new converter, so no state carries over between cases. Input and output are
// UTF-8, converted to and from UTF-16 around ProcessV2.
std::string convert(const std::string& html) { return u8(CHTMLToText().ProcessV2(u16(html))); }

// One row of the table: a label that is printed on failure, the HTML input, and the text expected
// from ProcessV2.
struct Case {
    const char* label;
    std::string html;
    std::string text;
};

class ProcessV2Cases : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessV2Cases, ConvertsAsListed)
{
    EXPECT_EQ(convert(GetParam().html), GetParam().text) << GetParam().label;
}

// Sixty characters push the href past offset 50 of the tag, so the link after the title is never
// found.
const std::string kLongAttribute(60, 'x');

// Worked rows: "a &amp; b" gives "a &b" because the blank after a decoded reference is dropped. A
// found link is written as a blank, the URL and a blank, ahead of the element's text.
// "<td>a</td><td>b</td>" gives "ab", because cells add no separator of their own.
INSTANTIATE_TEST_SUITE_P(
    Html, ProcessV2Cases,
    ::testing::Values(
        Case{"text between tags passes", "<b>bold</b> and\n<i>italic</i>", "bold and\nitalic"},
        Case{"blank after a reference is dropped", "a &amp; b", "a &b"},
        Case{"no-break space is a blank", "x&nbsp;y", "x y"},
        Case{"Latin-1 name", "caf&eacute;", "café"},
        Case{"names above 255 give nothing", "1&euro;2&mdash;3", "123"},
        Case{"unknown name is copied", "&foo; bar", "&foo; bar"},
        Case{"bare ampersand is copied", "a & b", "a & b"},
        Case{"markup references", "&lt;b&gt; &quot;q&quot;", "<b>\"q\""},
        Case{"two digits", "&#65;", "A"},
        Case{"three digits decode like two and four", "&#233;t&#233;", "été"},
        Case{"four digits", "&#0233;", "é"}, Case{"leading zeros are skipped", "&#00000065;", "A"},
        Case{"above 255 gives nothing", "a&#1234;b", "ab"},
        Case{"below 32 gives nothing", "a&#10;b", "ab"},
        Case{"hexadecimal gives nothing", "a&#x41;b", "ab"},
        Case{"one digit: consumed to the semicolon", "a&#5;b", "ab"},
        Case{"five digits: consumed to the semicolon", "a&#12345;b", "ab"},
        Case{"unterminated: consumed to the blank", "a&#65 b", "ab"},
        Case{"reference at the very end", "a&#6", "a"},
        Case{"br and p are line breaks", "a<br>b<p>c<br/>d", "a\r\nb\r\nc\r\nd"},
        Case{"list, row, div and option start lines", "<li>1<tr>2<div>3<option>4",
             "\r\n1\r\n2\r\n3\r\n4"},
        Case{"closing select and table break lines", "a</select>b</table>c", "a\r\nb\r\nc"},
        Case{"other closing tags leave nothing", "a</p>b</div>c", "abc"},
        Case{"less-than with a blank is text", "a < b", "a < b"},
        Case{"less-than with a tab is text", "a <\tb", "a <\tb"},
        Case{"less-than at the end is text", "a<", "a<"},
        Case{"a tag runs to the next less-than", "a<b c<br>d", "a\r\nd"},
        Case{"a tag runs to the end", "a<b c d", "a"},
        Case{"cells without white space run together", "<td>a</td><td>b</td>", "ab"},
        Case{"a line end between cells passes", "<td>a</td>\n<td>b</td>", "a\nb"},
        Case{"quoted link", "<a href=\"http://x.org/p?q=1\">go</a>", " http://x.org/p?q=1 go"},
        Case{"single-quoted link", "<a href='https://x.org/'>go</a>", " https://x.org/ go"},
        Case{"unquoted src up to the tag end", "<img src=http://x.org/i.png>",
             " http://x.org/i.png "},
        Case{"blanks around the equals sign", "<a href = \"ftp://f.org/a\">", " ftp://f.org/a "},
        Case{"mailto gives no link", "<a href=\"mailto:a@b\">m</a>", "m"},
        Case{"relative path gives no link", "<a href=\"/rel\">r</a>", "r"},
        Case{"attribute beyond offset 50 is not found",
             "<a title=\"" + kLongAttribute + "\" href=\"http://x.org/\">t</a>", "t"},
        Case{"upper-case tags give no link", "<A HREF=\"http://x.org/\">go</A><BR>", "go"},
        Case{"link to the end of the input", "<a href=http://x.org/end", " http://x.org/end "},
        Case{"link ends at a URL delimiter", "<a href=http://x.org/a|b>", " http://x.org/a "},
        Case{"form action and body background",
             "<form action=\"http://f.org/\"><body background=\"http://b.org/i\">",
             " http://f.org/  http://b.org/i "},
        Case{"style contents are skipped", "<style>p {}</style>after", "after"},
        Case{"upper-case STYLE is not recognised", "<STYLE>p {}</STYLE>after", "p {}after"},
        Case{"the closing tag matches in any case", "<style>p {}</STYLE>after", "after"},
        Case{"an unclosed style hides the rest", "<style>p {}<b>after", ""},
        Case{"noscript, noembed and object are skipped",
             "a<noscript>x</noscript>b<noembed>y</noembed>c<object>z</object>d", "abcd"},
        Case{"script contents are skipped, its link taken",
             "<script src=\"http://s.org/a.js\">var a;</script>b", " http://s.org/a.js b"},
        Case{"iframe contents are skipped", "<iframe src=http://i.org/>inner</IFRAME>b",
             " http://i.org/ b"},
        Case{"applet contents are skipped", "<applet code=x>inner</applet>b", "b"},
        Case{"embed contents are kept", "<embed src=http://e.org/>after", " http://e.org/ after"},
        Case{"frameset contents are kept", "<frameset>x</frameset>", "x"},
        Case{"tags inside a skipped element are not copied", "<style>a<br>b</style>c", "c"},
        Case{"U+0000 after less-than is text", std::string("a<\0b", 4), std::string("a<\0b", 4)}));

// The table must be ten fixed markup rows followed by Python's 252 names minus quot, amp, lt and
// gt: 10 + 248 = 258 rows. nbsp therefore appears twice, once as code 32 in the head and once
// again later from Python's list.
TEST(HtmlTables, EntitiesAreHtml401sListAfterTheMarkupRows)
{
    // Python's html.entities.name2codepoint holds exactly the named references of HTML 4.01.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen("python3 -c 'import html.entities as h\n"
              "for k, v in sorted(h.name2codepoint.items(), key=lambda e: e[1]): print(v, k)'",
              "r"),
        pclose);
    // Stops the test if the shell could not be started.
    ASSERT_TRUE(pipe);
    std::vector<std::pair<int, std::string>> python;
    int code = 0;
    char name[64];
    // The width 63 keeps each name inside the 64-byte buffer, with room for its terminator.
    while (std::fscanf(pipe.get(), "%d %63s", &code, name) == 2)
        python.emplace_back(code, name);
    // Without python3 the read loop gets nothing and the size is 0, so the message explains the
    // failure.
    ASSERT_EQ(python.size(), 252u) << "python3 gave no entity list";

    ASSERT_EQ(CHTMLToText::num_chars, 258u);
    const std::vector<std::pair<int, std::string>> head = {
        {32, "nbsp"}, {34, "quot"}, {34, "quot"}, {38, "amp"}, {38, "amp"},
        {39, "apos"}, {60, "lt"},   {60, "lt"},   {62, "gt"},  {62, "gt"}};
    std::vector<std::pair<int, std::string>> expected = head;
    for (const auto& entry : python)
        if (entry.second != "quot" && entry.second != "amp" && entry.second != "lt" &&
            entry.second != "gt")
            expected.push_back(entry);
    for (size_t i = 0; i < CHTMLToText::num_chars; ++i) {
        const HtmlEntity& row = CHTMLToText::charset[i];
        // Rows are numbered from 1 in failure messages, so "row 164" is index 163.
        EXPECT_EQ(row.code, expected[i].first) << "row " << i + 1;
        EXPECT_EQ(u8(row.name), "&" + expected[i].second + ";") << "row " << i + 1;
    }
    // Pins one fixed position: index 163 must hold &thetasym;.
    EXPECT_EQ(u8(CHTMLToText::charset[163].name), "&thetasym;");
}

TEST(HtmlTables, LinkTagLengthsMatchTheirTexts)
{
    // The table has 17 rows. The stored lengths must match the strings, because code using the
    // table can rely on these counts.
    ASSERT_EQ(CHTMLToText::num_uri, 17u);
    for (size_t i = 0; i < CHTMLToText::num_uri; ++i) {
        const HtmlUriTag& row = CHTMLToText::uritag[i];
        EXPECT_EQ(std::u16string(row.tag).size(), row.tagLength) << i;
        EXPECT_EQ(std::u16string(row.attribute).size(), row.attributeLength) << i;
    }
}

TEST(HtmlToText, WhiteSpaceIsTheListedSetOnly)
{
    const std::set<char16_t> listed = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                       0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                       0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                       0x2029, 0x202F, 0x205F, 0x3000};
    // Tries every UTF-16 code unit, from 0 to 0xFFFF, against the 25 listed values, so adding or
    // removing a space anywhere in the range fails here.
    for (unsigned c = 0; c <= 0xFFFF; ++c)
        EXPECT_EQ(CHTMLToText::isSpace(static_cast<char16_t>(c)),
                  listed.count(static_cast<char16_t>(c)) == 1)
            << c;
    // After a reference, a listed space is dropped until something else comes.
    EXPECT_EQ(convert("&amp;\xE3\x80\x80x"), "&x");
    EXPECT_EQ(convert("&amp;\xE2\x80\x8Bx"), "&\xE2\x80\x8Bx");  // U+200B is not white space here
}

TEST(HtmlToText, HelpersAsListed)
{
    // The nine characters in this string are URL delimiters. The quote, the parentheses, the
    // blank, letters and the usual URL punctuation in the next string are not.
    for (char16_t c : std::u16string(u"\"<>\\^`{|}"))
        EXPECT_TRUE(CHTMLToText::isUrlDelim(c)) << int(c);
    for (char16_t c : std::u16string(u"'() abc/:?#&"))
        EXPECT_FALSE(CHTMLToText::isUrlDelim(c)) << int(c);
    // wtoi multiplies the running value by ten for each character and adds its digit. For "1x5"
    // that gives 1, then 10, then 105, and "0233" gives 233.
    EXPECT_EQ(CHTMLToText::wtoi(u"0233"), 233);
    EXPECT_EQ(CHTMLToText::wtoi(u"1x5"), 105);  // a non-digit adds 0
    EXPECT_EQ(CHTMLToText::wtoi(u""), 0);
    CHTMLToText::wtoi(u"99999999999999999999");  // wraps, never overflows
}

TEST(HtmlToText, ProcessStopsAtTheFirstNul)
{
    // Process ends at U+0000, so "<br>c" after it is lost. ProcessV2 instead copies U+0000 after a
    // less-than sign, as in its last row.
    EXPECT_EQ(u8(CHTMLToText().Process(u16(std::string("a<br>b\0<br>c", 12)))), "a\r\nb");
    // Process decodes references and breaks lines just as ProcessV2 does.
    EXPECT_EQ(u8(CHTMLToText().Process(u16("x &amp; y<p>z"))), "x &y\r\nz");
}

TEST(HtmlToText, ProcessV3StripsWithoutDecoding)
{
    // ProcessV3 removes tags and references without writing their text and reduces the run of two
    // blanks to one. "<br>" leaves no line break, and "&amp;" leaves nothing.
    EXPECT_EQ(u8(CHTMLToText().ProcessV3(u16("<p class=x>a  b</p>&amp;c<br>d"))), "a bcd");
    // Here everything from the ampersand through the greater-than sign is dropped.
    EXPECT_EQ(u8(CHTMLToText().ProcessV3(u16("a&unterminated> b"))), "a b");
}

TEST(HtmlToText, HostileInputStaysLinear)
{
    // Each of these would take minutes if a pass went back over the input.
    std::u16string ampersands(4 << 20, u'&');
    // Four MiB of bare ampersands come back unchanged, because each one is copied as text.
    EXPECT_EQ(CHTMLToText().ProcessV2(ampersands), ampersands);
    std::u16string unclosedLinks;
    for (int i = 0; i < 100000; ++i)
        unclosedLinks += u"<a href=";
    // A hundred thousand unclosed link tags give nothing: each tag runs up to the next less-than
    // sign, or to the end of the input.
    EXPECT_EQ(CHTMLToText().ProcessV2(unclosedLinks), u"");
    std::u16string openedStyle = u"<style>" + std::u16string(1 << 20, u'<');
    // An unclosed style element hides the rest, even a mebibyte of less-than signs.
    EXPECT_EQ(CHTMLToText().ProcessV2(openedStyle), u"");
}

}  // namespace
