/*
 * Tests the transfer coders (plain copy, base64, quoted-printable, 7bit folding, EBCDIC) by
 * running each through CMimeCodeBase::Convert against fixed rows and random round trips. Several
 * tests also check that GetOutputLength, read after SetInput, is never less than the bytes
 * actually written. The last test checks DecodesVerbatim for every coder
 * CMimeEnvironment::CreateCoder hands out, and that verbatim coders return their input unchanged.
 */
#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs a coder through the calling order with exactly GetOutputLength() bytes of room.
std::string run(CMimeCodeBase& coder, const std::string& input, bool encode)
{
    return CMimeCodeBase::Convert(coder, input, encode);
}

std::string base64Encode(const std::string& input, bool lineBreaks)
{
    CMimeCodeBase64 coder;
    // With breaks on, CRLF follows each 76-character line and the last one, as the "M" row
    // ("TQ==\r\n") shows.
    coder.AddLineBreak(lineBreaks);
    return run(coder, input, true);
}

std::string qpEncode(const std::string& input, bool quoteLineBreak = false)
{
    CMimeCodeQP coder;
    coder.QuoteLineBreak(quoteLineBreak);
    return run(coder, input, true);
}

std::string qpDecode(const std::string& input, bool header = false)
{
    CMimeCodeQP coder;
    coder.headerField(header);
    return run(coder, input, false);
}

// Splits on CRLF only; a trailing CRLF yields a final empty element, and a text without CRLF is
// one element.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

TEST(PlainCopy, CopiesAtMostTheRoom)
{
    CMimeCodeBase coder;
    coder.SetInput("abcdef", 6, true);
    EXPECT_EQ(coder.GetOutputLength(), 6);
    unsigned char out[4] = {};
    // GetOutput copies no more than the room given: 3 of the 6 bytes here.
    EXPECT_EQ(coder.GetOutput(out, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    // A null input or a negative length leaves nothing to put out.
    coder.SetInput(nullptr, 5, false);
    EXPECT_EQ(coder.GetOutputLength(), 0);
    coder.SetInput("x", -1, false);
    EXPECT_EQ(coder.GetOutput(out, 4), 0);
}

TEST(Base64, EncodeRows)
{
    // 57 bytes are 19 groups of three, which encode to exactly one full 76-character line.
    const std::string b57(57, 'x');
    const std::string line76 = base64Encode(b57, false);
    ASSERT_EQ(line76.size(), 76u);
    struct Row {
        std::string input;
        bool breaks;
        std::string expected;
    };
    const Row rows[] = {
        {"", true, ""},
        {"", false, ""},
        {"Man", false, "TWFu"},
        {"Ma", false, "TWE="},
        {"M", true, "TQ==\r\n"},
        {b57, true, line76 + "\r\n"},
        {b57 + "x", true, line76 + "\r\neA==\r\n"},
        {std::string("\xfb\xff\xbf", 3), false, "+/+/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(base64Encode(row.input, row.breaks), row.expected);
    }
}

TEST(Base64, EncodeLengthCoversTheOutput)
{
    for (int n = 0; n < 400; ++n) {
        CMimeCodeBase64 coder;
        const std::string input(n, 'q');
        coder.SetInput(input.data(), n, true);
        // For n = 57, a = 76 and the estimate is 4 * 19 + 2 * (1 + 1) = 80, enough for the 76
        // characters plus CRLF; for n = 0 it is 2.
        const int64_t a = 4 * n / 3 + n % 3;
        EXPECT_EQ(coder.GetOutputLength(), 4 * ((n + 2) / 3) + 2 * (a / 76 + 1));
        EXPECT_LE(base64Encode(input, true).size(), size_t(coder.GetOutputLength()));
    }
}

TEST(Base64, DecodeRows)
{
    struct Row {
        std::string input;
        std::string expected;
    };
    // CR, LF, blank and tab are passed over; other bytes such as '=', '*' and 0x80 end the
    // content, and a trailing group too short for a whole byte ("Q") yields nothing.
    const Row rows[] = {
        {"QUJD\r\nREVG", "ABCDEF"},
        {"QUJD\nREVG\n", "ABCDEF"},
        {"QUJD REVG", "ABCDEF"},  // a blank does not end the content
        {"QU JD\tRE VG", "ABCDEF"},
        {"QUJD=REVG", "ABC"},  // '=' ends it (x-gzip64 relies on that)
        {"QUJD*REVG", "ABC"},
        {"QUJD\x80REVG", "ABC"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ", "A"},
        {"Q", ""},
        {"", ""},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(CMimeCodeBase64::DecodeString(row.input), row.expected);
    }
    // 64 is the value that marks a byte outside the base64 alphabet.
    for (unsigned c = 0; c < 256; ++c) {
        const int v = CMimeCodeBase64::DecodeBase64Char(c);
        EXPECT_EQ(v == 64,
                  std::string(CMimeCodeBase64::s_Base64Table).find(char(c)) == std::string::npos ||
                      c == 0)
            << c;
    }
}

TEST(Base64, DecodeStopsAtTheRoom)
{
    unsigned char out[8] = {};
    // Eight characters would give six bytes, but decoding stops once the four bytes of room are
    // full.
    EXPECT_EQ(CMimeCodeBase64::DecodeBytes("QUJDREVG", 8, out, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "ABCD");
    EXPECT_EQ(CMimeCodeBase64::DecodeBytes("QUJDREVG", 8, out, 0), 0);
}

TEST(Base64, RoundTripsAndWideForms)
{
    std::mt19937 random(3);
    for (int n = 0; n < 300; n += 7) {
        std::string bytes(n, '\0');
        for (char& c : bytes)
            c = char(random());
        EXPECT_EQ(CMimeCodeBase64::DecodeString(base64Encode(bytes, true)), bytes);
        EXPECT_EQ(CMimeCodeBase64::DecodeString(CMimeCodeBase64::EncodeString(bytes)), bytes);
    }
    const std::u16string wide = u"A\u20ac\U0001F600";
    const std::string text = CMimeCodeBase64::EncodeWString(wide);
    // EncodeWString encodes UTF-16 code units low byte first: 'A' as 41 00, U+20AC as AC 20, and
    // the emoji as its surrogate pair D83D DE00.
    EXPECT_EQ(CMimeCodeBase64::DecodeString(text), std::string("A\0\xac\x20\x3d\xd8\x00\xde", 8));
    EXPECT_EQ(CMimeCodeBase64::DecodeWString(text), wide);
    // The three bytes of "abc" give one unit, 0x6261 ('a' low, 'b' high); the odd trailing 'c' is
    // dropped.
    EXPECT_EQ(CMimeCodeBase64::DecodeWString(CMimeCodeBase64::EncodeString("abc")), u"\u6261");
}

TEST(QuotedPrintable, EncodeRows)
{
    struct Row {
        std::string input;
        std::string expected;
    };
    // Rows fix that '=' and '_' are always escaped, a blank or tab before a line end or the text
    // end is escaped, and a '.' alone on a line after CRLF becomes =2E but not at the very start
    // of the text.
    const Row rows[] = {
        {"a=b", "a=3Db"},
        {"_", "=5F"},
        {"a ", "a=20"},
        {"a\t", "a=09"},
        {"a \r\nb", "a=20\r\nb"},
        {"a b", "a b"},
        {"\r\n.\r\n", "\r\n=2E\r\n"},
        {".\r\n", ".\r\n"},
        {"a.b", "a.b"},
        {"\xE9", "=E9"},
        {std::string("\0\x7f", 2), "=00=7F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(qpEncode(row.input), row.expected);
    }
    // With QuoteLineBreak on, a CRLF in the input is written as =0D=0A instead of a line break.
    EXPECT_EQ(qpEncode("a\r\nb", true), "a=0D=0Ab");
}

TEST(QuotedPrintable, SoftBreaks)
{
    const std::string letters(200, 'x');
    const std::vector<std::string> plain = lines(qpEncode(letters));
    ASSERT_EQ(plain.size(), 3u);
    // 200 letters split as 75 + 75 + 50, each full line ending in a soft-break '='.
    EXPECT_EQ(plain[0], std::string(75, 'x') + "=");
    EXPECT_EQ(plain[1], std::string(75, 'x') + "=");
    EXPECT_EQ(plain[2], std::string(50, 'x'));

    // With spaces the break goes directly behind the last space before the limit.
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word" + std::to_string(i) + " ";
    words += "end";
    const std::vector<std::string> wrapped = lines(qpEncode(words));
    ASSERT_GT(wrapped.size(), 1u);
    for (size_t i = 0; i + 1 < wrapped.size(); ++i) {
        EXPECT_LE(wrapped[i].size(), 76u);
        // Each wrapped line ends in the blank it was broken behind, then the soft-break '='.
        EXPECT_EQ(wrapped[i].substr(wrapped[i].size() - 2), " =");
    }
    EXPECT_EQ(qpDecode(qpEncode(words)), words);
}

TEST(QuotedPrintable, DecodeRows)
{
    struct Row {
        std::string input;
        bool header;
        std::string expected;
    };
    // Rows fix that an '=' without two accepted digits is dropped and what follows is kept, that a
    // soft break with CRLF or a bare LF vanishes, and that '_' reads as a blank only in a header
    // field.
    const Row rows[] = {
        {"=3D", false, "="},
        {"=3d", false, "="},
        {"=a9", false, "a9"},
        {"=00", false, " "},
        {"a=\r\nb", false, "ab"},
        {"a=\nb", false, "ab"},  // a soft break written with a bare LF
        {"=G1", false, "G1"},
        {"=4G", false, "4G"},  // a non-hex second digit is refused like a first one
        {"=4\r\nx", false, "4\r\nx"},
        {"==41", false, "=41"},
        {"ab=4", false, "ab"},
        {"ab=", false, "ab"},
        {"a_b", true, "a b"},
        {"a_b", false, "a_b"},
        {"=5F", true, "_"},
        {"caf=E9 ok", false, "caf\xE9 ok"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(qpDecode(row.input, row.header), row.expected);
    }
}

// Encoding then decoding gives the bytes back (a NUL would come back as a space), and no
// encoded line is longer than 76 bytes.
TEST(QuotedPrintable, RoundTripsRandomBytes)
{
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 400, '\0');
        for (char& c : bytes) {
            const unsigned pick = random() % 10;
            // Bytes are drawn from 1 to 255, so no NUL enters the round trip.
            c = pick < 5 ? char('a' + random() % 26) : pick < 7 ? ' ' : char(1 + random() % 255);
        }
        for (bool quote : {false, true}) {
            const std::string encoded = qpEncode(bytes, quote);
            CMimeCodeQP estimate;
            estimate.SetInput(bytes.data(), int(bytes.size()), true);
            ASSERT_LE(encoded.size(), size_t(estimate.GetOutputLength()));
            // Lengths are checked only with quoting on, where input CRLFs are encoded and every
            // line break is one the coder wrote.
            if (quote) {
                for (const std::string& line : lines(encoded))
                    ASSERT_LE(line.size(), 76u) << round;
            }
            ASSERT_EQ(qpDecode(encoded), bytes) << round;
        }
    }
}

TEST(SevenBit, FoldsLongLinesBeforeWhiteSpace)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "word" + std::to_string(i) + " ";
    CMimeCode7bit coder;
    const std::string folded = run(coder, text, true);
    const std::vector<std::string> parts = lines(folded);
    ASSERT_GT(parts.size(), 1u);
    // Each continuation line starts with the blank the fold was placed before, so joining the
    // lines without their CRLFs restores the text.
    for (size_t i = 1; i < parts.size(); ++i)
        EXPECT_EQ(parts[i][0], ' ');
    std::string joined;
    for (const std::string& part : parts)
        joined += part;
    EXPECT_EQ(joined, text);
    // Short lines keep their own CRLF unchanged, and decoding is a plain copy.
    EXPECT_EQ(run(coder, "short line\r\nnext", true), "short line\r\nnext");
    EXPECT_EQ(run(coder, text, false), text);
}

TEST(Ebcdic, DecodesToLatin1)
{
    CMimeCodecEBCDIC coder;
    // Decoding maps EBCDIC to Latin-1 (0x15 becomes '\n'); encoding copies the bytes unchanged.
    EXPECT_EQ(run(coder, "\xC1\xC2\xC3\x40\xF1\x15", false), "ABC 1\n");
    EXPECT_EQ(run(coder, "\xC1\xC2", true), "\xC1\xC2");
    bool seen[256] = {};
    // Every byte value must appear somewhere in the table.
    for (unsigned char v : CMimeCodecEBCDIC::os_toascii)
        seen[v] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
}

// Readers use the input in place of a decoded copy when a coder says that it decodes verbatim,
// so that answer must be right for every coder the environment hands out.
TEST(TransferCoders, VerbatimDecodingIsTold)
{
    // The sample holds bytes a decoding coder would change, so only a verbatim coder can give it
    // back as it is.
    const std::string sample = "a=3D b=\r\nYQ==\r\n\x1f\x8b\xc1\r\n";
    const struct {
        const char* name;
        bool verbatim;
    } rows[] = {{"", true},
                {"7bit", true},
                {"8bit", true},
                {"binary", true},
                {"x-unknown", true},
                {"base64", false},
                {"quoted-printable", false},
                {"EBCDIC", false},
                {"gzip", false},
                {"gzipstream", false},
                {"x-gzip64", false}};
    for (const auto& row : rows) {
        // CreateCoder returns a heap coder owned here; the empty and unknown names get a verbatim
        // coder, as the rows show.
        std::unique_ptr<CMimeCodeBase> coder(CMimeEnvironment::CreateCoder(row.name));
        EXPECT_EQ(coder->DecodesVerbatim(), row.verbatim) << row.name;
        if (row.verbatim) {
            EXPECT_EQ(run(*coder, sample, false), sample) << row.name;
        }
    }
}

}  // namespace
