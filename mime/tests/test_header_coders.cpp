/*
 * Tests how header field values are encoded with a charset and folded, and how raw header text,
 * encoded words included, is decoded back to bytes and a charset. The helpers drive each coder the
 * same way: set folding and charset, call SetInput with true to encode or false to decode, size a
 * buffer from GetOutputLength, then call GetOutput and trim to the count it returns. Coders come
 * either from CMimeEnvironment::CreateFieldCoder for a field name or from a bare CMimeEncodedWord
 * run through CMimeCodeBase::Convert. Table tests pin the exact output for each kind of field.
 * Other tests check word length, whole characters in B words, fold shape, round trips and each
 * coder class's delimiter and folding rules.
 */
#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeEncodedWord.h"
#include "mime/coders/MimeFieldCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The caller's coder is set up in this order before the length is asked: fold flag, charset, then
// input with true for encoding. The PreparedValueAndUnfold test shows that GetOutputLength depends
// on the charset already set.
std::string encodeField(CFieldCodeBase& coder, const std::string& value, const char* charset,
                        bool noFold = false)
{
    coder.unfold(noFold);
    coder.SetCharset(charset);
    coder.SetInput(value.data(), static_cast<int>(value.size()), true);
    // The buffer is sized from GetOutputLength, and the resize below trims it to the count
    // GetOutput actually wrote.
    std::string out(static_cast<size_t>(coder.GetOutputLength()), '\0');
    const int count = coder.GetOutput(reinterpret_cast<unsigned char*>(&out[0]), int(out.size()));
    out.resize(size_t(count));
    return out;
}

std::string encodeField(const char* name, const std::string& value, const char* charset,
                        bool noFold = false)
{
    // The unique_ptr owns the coder the factory built for this field name. The name decides the
    // behaviour: X- fields, address fields and Content-Type encode and fold differently in the
    // tables below.
    std::unique_ptr<CFieldCodeBase> coder(CMimeEnvironment::CreateFieldCoder(name));
    return encodeField(*coder, value, charset, noFold);
}

std::string decodeField(const char* name, const std::string& raw, std::string* charset = nullptr)
{
    std::unique_ptr<CFieldCodeBase> coder(CMimeEnvironment::CreateFieldCoder(name));
    // False selects decoding and no charset is given beforehand. The charset is read back
    // afterwards, and it comes out empty when the text holds no encoded word (FieldDecode.Rows).
    coder->SetInput(raw.data(), static_cast<int>(raw.size()), false);
    std::string out(static_cast<size_t>(coder->GetOutputLength()), '\0');
    const int count = coder->GetOutput(reinterpret_cast<unsigned char*>(&out[0]), int(out.size()));
    out.resize(size_t(count));
    if (charset != nullptr)
        *charset = coder->GetCharset();
    return out;
}

std::string encodeWords(int letter, const std::string& charset, const std::string& bytes)
{
    CMimeEncodedWord word;
    // The letter is 'B' or 'Q', and lower case is accepted too (EncodingAlwaysProgresses).
    word.SetEncoding(letter, charset.c_str());
    return CMimeCodeBase::Convert(word, bytes, true);
}

std::string decodeWords(const std::string& text, std::string* charset = nullptr)
{
    CMimeEncodedWord word;
    // The charset read after conversion is that of the first encoded word: "=?a?Q?x?= =?b?Q?y?= z"
    // reports "a".
    const std::string out = CMimeCodeBase::Convert(word, text, false);
    if (charset != nullptr)
        *charset = word.GetCharset();
    return out;
}

// The words of an encoded value ("=?...?=" pieces).
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    // Each piece runs from "=?" past the charset's closing '?', and the search for "?=" starts at
    // letter + 3 so it begins after the encoding letter and its '?'. For "=?x?Q?a?=" that gives at
    // 0, letter 3, "?=" found at 7, piece length 9.
    for (size_t at = 0; (at = text.find("=?", at)) != std::string::npos;) {
        size_t letter = text.find('?', at + 2);
        size_t end = text.find("?=", letter + 3);
        words.push_back(text.substr(at, end + 2 - at));
        at = end + 2;
    }
    return words;
}

bool wholeUtf8(const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Only lead bytes are classified: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4, while a stray 10xxxxxx or 0xF8 and above gives 0. The bytes a lead byte
        // covers are stepped over, so this catches a character cut at either end of a word. For
        // example, a lone "\xC3" asks for 2 bytes where only 1 remains, so it returns false.
        const size_t length = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        i += length;
    }
    return true;
}

// Every byte here is 0x80 or above, so any charset forces encoding; 17 copies make the 204-byte
// subject below.
const std::string kCyrillic = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // 12 bytes

// The rows fix the letter for pairs of counts: Q for 1 of 10, 1 of 4 and 0 of 0, and B once the
// second count is half the first or more (5 of 10, 3 of 3, 12 of 12).
TEST(SelectEncoding, Rows)
{
    CFieldCodeBase coder;
    EXPECT_EQ(coder.SelectEncoding(10, 1), 'Q');
    EXPECT_EQ(coder.SelectEncoding(10, 5), 'B');
    EXPECT_EQ(coder.SelectEncoding(3, 3), 'B');
    EXPECT_EQ(coder.SelectEncoding(0, 0), 'Q');
    EXPECT_EQ(coder.SelectEncoding(12, 12), 'B');
    EXPECT_EQ(coder.SelectEncoding(4, 1), 'Q');
}

TEST(FieldEncode, Rows)
{
    struct Row {
        const char* field;
        std::string value;
        const char* charset;
        bool noFold;
        std::string expected;
    };
    // With an empty charset, 8-bit bytes pass through unchanged. Q escapes '=', '?', '_' and space
    // as =XX. Address lists fold after the comma with CR LF TAB and drop trailing blanks, and the
    // noFold row folds there all the same. A quoted display name is encoded inside its quotes, an
    // unquoted one becomes a B word before the angle address, and a comment is encoded inside its
    // parentheses. Content-Type folds after ';'. X-Mailer is encoded only when a charset is given.
    const Row rows[] = {
        {"Subject", "Hello world", "utf-8", false, "Hello world"},
        {"Subject", "Caf\xE9 \xFC", "", false, "Caf\xE9 \xFC"},
        {"Subject", kCyrillic, "utf-8", false, "=?utf-8?B?0J/RgNC40LLQtdGC?="},
        {"Subject", "Caf\xE9", "iso-8859-1", false, "=?iso-8859-1?Q?Caf=E9?="},
        {"Subject", "a=b?c_d \xE9", "iso-8859-1", false, "=?iso-8859-1?Q?a=3Db=3Fc=5Fd=20=E9?="},
        {"To", "a@b.c, d@e.f", "", false, "a@b.c,\r\n\td@e.f"},
        {"To", "a@b.c, d@e.f", "utf-8", true, "a@b.c,\r\n\td@e.f"},
        {"To", "a@b.c,  ", "", false, "a@b.c,"},
        {"To", "\"Jos\xC3\xA9 Ramos\" <j@x.org>", "utf-8", false,
         "\"=?utf-8?Q?Jos=C3=A9=20Ramos?=\" <j@x.org>"},
        {"To", "Jos\xC3\xA9 <j@x.org>", "utf-8", false, "=?utf-8?B?Sm9zw6kg?=<j@x.org>"},
        {"Cc", "(\xC3\xA9t\xC3\xA9) x@y", "utf-8", false, "(=?utf-8?B?w6l0w6k=?=) x@y"},
        {"Content-Type", "text/plain; charset=utf-8", "", false, "text/plain;\r\n\tcharset=utf-8"},
        {"X-Mailer", "Zo\xC3\xAB", "", false, "Zo\xC3\xAB"},
        {"X-Mailer", "Zo\xC3\xAB", "utf-8", false, "=?utf-8?Q?Zo=C3=AB?="},
    };
    for (const Row& row : rows) {
        // Failures are labelled with the field and the value.
        SCOPED_TRACE(row.field + std::string(": ") + row.value);
        EXPECT_EQ(encodeField(row.field, row.value, row.charset, row.noFold), row.expected);
    }
}

// The 204 non-ASCII bytes must split into several words of at most 75 bytes. Each word's payload
// must decode to whole UTF-8 characters, and the payloads joined must give back the subject.
TEST(FieldEncode, LongSubjectBecomesFoldedWholeCharacterWords)
{
    std::string subject;
    for (int i = 0; i < 17; ++i)
        subject += kCyrillic;  // 204 bytes
    const std::string out = encodeField("Subject", subject, "utf-8");
    const std::vector<std::string> words = wordsOf(out);
    ASSERT_GT(words.size(), 3u);
    std::string joined;
    for (const std::string& word : words) {
        EXPECT_LE(word.size(), 75u);
        // Offset 10 skips the 10-byte "=?utf-8?B?" and the length drops the 2-byte "?=" as well,
        // leaving only the Base64 text.
        const std::string bytes = CMimeCodeBase64::DecodeString(word.substr(10, word.size() - 12));
        EXPECT_TRUE(wholeUtf8(bytes)) << word;
        joined += bytes;
    }
    EXPECT_EQ(joined, subject);
    // Lines break as CR LF TAB directly before the space between two words.
    size_t start = 0;
    // Each line may hold at most 76 bytes before its CR LF. Every break must be followed by TAB,
    // space and '=', so the space separating two words is kept after the fold.
    for (size_t at; (at = out.find("\r\n", start)) != std::string::npos; start = at + 2) {
        EXPECT_LE(at - start, 76u);
        EXPECT_EQ(out.substr(at, 5), "\r\n\t =");
    }
    // A start still at 0 would mean no line break was found at all.
    EXPECT_NE(start, 0u);
    std::string charset;
    // Decoding the folded output must give back the original bytes and report the charset the
    // words carry.
    EXPECT_EQ(decodeField("Subject", out, &charset), subject);
    EXPECT_EQ(charset, "utf-8");
}

// A charset name of more than 60 bytes leaves (from 64 bytes on: no) room for word text: the
// value is written unencoded, as with no charset.
TEST(FieldEncode, OverlongCharsetNamesAreNeverUsed)
{
    // The value mixes a lone latin-1 byte with UTF-8 bytes, and each overlong name must return it
    // byte for byte from the field coder and from both word letters.
    const std::string value = "Caf\xE9 " + kCyrillic;
    for (size_t length : {61u, 63u, 64u, 65u, 68u, 100u, 300u}) {
        const std::string name(length, 'c');
        SCOPED_TRACE(length);
        EXPECT_EQ(encodeField("Subject", value, name.c_str()), value);
        EXPECT_EQ(encodeWords('B', name, value), value);
        EXPECT_EQ(encodeWords('Q', name, value), value);
    }
    // With 60 bytes, a word's fixed part is 2 + 60 + 3 + 2 = 67 bytes, which leaves 8 of the 75
    // for text. That is enough for one 4-character Base64 group, so every word stays within 75 and
    // the round trip holds.
    const std::string longest(60, 'c');
    for (int letter : {'B', 'Q'}) {
        const std::string out = encodeField("Subject", value + value, longest.c_str());
        for (const std::string& word : wordsOf(out))
            EXPECT_LE(word.size(), 75u);
        EXPECT_EQ(decodeField("Subject", out), value + value);
        // The loop letter is used only for the bare encoded word; the field coder picks its own
        // letter.
        const std::string words = encodeWords(letter, longest, value);
        EXPECT_EQ(decodeWords(words), value);
    }
}

// Bytes that hold no whole character still move the encoder on.
TEST(EncodedWord, EncodingAlwaysProgresses)
{
    // A run of 100 continuation bytes with no lead byte, then ASCII and a lone lead byte, must
    // still be encoded to the end with every letter case and decode back exactly.
    const std::string broken = std::string(100, '\x80') + "ok\xC3";
    for (int letter : {'B', 'b', 'Q', 'q'}) {
        const std::string words = encodeWords(letter, "utf-8", broken);
        EXPECT_EQ(decodeWords(words), broken);
    }
}

TEST(EncodedWord, OutputLengthIsNeverShort)
{
    // The control byte, '=', '?', '_' and space all need Q escapes, and 48 non-ASCII bytes follow.
    // The predicted length must match exactly what AppendEncoded produced.
    const std::string text = "\x01=?_ " + kCyrillic + kCyrillic + kCyrillic + kCyrillic;
    for (int letter : {'B', 'Q'}) {
        CMimeEncodedWord word;
        word.SetEncoding(letter, "utf-8");
        word.SetInput(text.data(), int(text.size()), true);
        std::string all;
        word.AppendEncoded(text.data(), int(text.size()), all);
        EXPECT_EQ(word.GetOutputLength(), int(all.size()));
        EXPECT_EQ(CMimeCodeBase::Convert(word, text, true), all);
    }
    // An empty charset leaves the text unencoded, and empty input gives empty output.
    EXPECT_EQ(encodeWords('B', "", "plain \xE9"), "plain \xE9");
    EXPECT_EQ(encodeWords('B', "utf-8", ""), "");
}

TEST(EncodedWord, DecodeRows)
{
    // The two adjacent words carry different charsets and are separated by CR LF and a space. That
    // whitespace is dropped, the payloads join to "abcd", and the first charset is reported.
    const std::string adjacent = "=?utf-8?B?" + CMimeCodeBase64::EncodeString("ab") +
                                 "?=\r\n =?koi8-r?B?" + CMimeCodeBase64::EncodeString("cd") + "?=";
    struct Row {
        std::string input;
        std::string output;
        std::string charset;
    };
    // An unknown letter leaves the word as it stands but still records its charset. Lower-case q
    // decodes. A word with no "?=" decodes to the end of the text, while a bare "=?x?B?" or "=?x"
    // stays literal with no charset. A blank inside B text is skipped, and the space between a
    // word and plain text is kept.
    const Row rows[] = {
        {adjacent, "abcd", "utf-8"},
        {"abc =?x?Q?a_b?=", "abc a b", "x"},
        {"=?utf-8?X?abc?=", "=?utf-8?X?abc?=", "utf-8"},
        {"=?iso-8859-1?q?caf=E9?= ok", "caf\xE9 ok", "iso-8859-1"},
        {"=?x?B?QUJD", "ABC", "x"},
        {"=?x?B?", "=?x?B?", ""},
        {"=?x", "=?x", ""},
        {"a =? b", "a =? b", ""},
        {"=?a?Q?x?= =?b?Q?y?= z", "xy z", "a"},
        {"=?x?B?QU JD?=", "ABC", "x"},
        {"plain", "plain", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        std::string charset;
        EXPECT_EQ(decodeWords(row.input, &charset), row.output);
        EXPECT_EQ(charset, row.charset);
    }
}

TEST(FieldDecode, Rows)
{
    // The charset starts out non-empty to show that decodeField overwrites it with empty when no
    // encoded word is found.
    std::string charset = "unset";
    // CR LF followed by a run of blanks unfolds to a single space.
    EXPECT_EQ(decodeField("Subject", "a\r\n  b", &charset), "a b");
    EXPECT_EQ(charset, "");
    EXPECT_EQ(decodeField("Subject", "abc =?x?Q?a_b?=", &charset), "abc a b");
    EXPECT_EQ(charset, "x");
    // X- headers keep their text, encoded words included.
    EXPECT_EQ(decodeField("X-Spam", "=?utf-8?B?QUJD?=", &charset), "=?utf-8?B?QUJD?=");
    EXPECT_EQ(charset, "");
    EXPECT_EQ(decodeField("Subject", "=?utf-8?B?QUJD?="), "ABC");
}

TEST(FieldCoder, PreparedValueAndUnfold)
{
    // Setting the charset after SetInput changes the predicted length without new input: 4 bytes
    // unencoded, then the length of the full Q word.
    CFieldCodeX coder;
    const std::string value = "Zo\xC3\xAB";
    coder.SetInput(value.data(), int(value.size()), true);
    EXPECT_EQ(coder.GetOutputLength(), int(value.size()));
    coder.SetCharset("utf-8");
    EXPECT_EQ(coder.GetOutputLength(), int(std::string("=?utf-8?Q?Zo=C3=AB?=").size()));

    CFieldCodeBase text;
    // Each CR LF, together with any blanks after it, becomes one space, and a CR LF directly
    // before 'c' becomes a space too.
    std::string folded = "a\r\n \t b\r\nc";
    text.UnfoldField(folded);
    EXPECT_EQ(folded, "a b c");
}

// FindSymbol returns the index of a run's last byte, hence the p + 1. The delimiter is carried
// between calls so that a comma inside parentheses, angle brackets or quotes does not end a run.
// Each run closes at a bracket or quote boundary, as the expected list shows.
TEST(FieldCoder, FindSymbolCarriesDelimiters)
{
    CFieldCodeBase coder;
    const std::string value = "(c, \xE9) <a,b> \"q;\" x";
    int delimiter = 0;
    int nonAscii = -1;
    std::vector<std::string> runs;
    for (size_t at = 0; at < value.size();) {
        const int p =
            coder.FindSymbol(value.data() + at, int(value.size() - at), delimiter, nonAscii);
        runs.push_back(value.substr(at, size_t(p) + 1));
        at += size_t(p) + 1;
    }
    const std::vector<std::string> expected = {"(", "c, \xE9)", " <", "a,b>", " \"", "q;\"", " x"};
    EXPECT_EQ(runs, expected);
    CFieldCodeText text;
    // CFieldCodeText's delimiter of 255 lets no separator end a run. The whole subject is one run,
    // its length is returned, and nonAscii becomes 1 after the 0xFF byte.
    delimiter = text.GetDelimeter();
    const std::string subject = "a, b; \xFF (c)";
    EXPECT_EQ(text.FindSymbol(subject.data(), int(subject.size()), delimiter, nonAscii),
              int(subject.size()));
    EXPECT_EQ(nonAscii, 1);
}

// With folding switched off, a value without charset is copied and a decoded value keeps its
// line breaks; folding characters still break lines when a charset is set.
TEST(FieldCoder, AutoFoldingOff)
{
    const std::string longValue(120, 'x');
    // Auto-folding is a global setting, so every output is captured while it is off and the
    // setting is restored before any expectation runs. A failing check therefore cannot leave
    // folding off for later tests.
    CMimeEnvironment::SetAutoFolding(false);
    const std::string plain = encodeField("Subject", "a " + longValue + " b", "");
    const std::string decoded = decodeField("Subject", "a\r\n b");
    const std::string address = encodeField("To", "a@b, c@d", "utf-8");
    CMimeEnvironment::SetAutoFolding(true);
    CMimeEnvironment::RegisterCoder("7bit", nullptr);
    CMimeEnvironment::RegisterCoder("8bit", nullptr);
    EXPECT_EQ(plain, "a " + longValue + " b");
    EXPECT_EQ(decoded, "a\r\n b");
    // Folding characters still break the line here: the address list folds after its comma because
    // a charset was given.
    EXPECT_EQ(address, "a@b,\r\n\tc@d");
    const std::string folded = encodeField("Subject", "a " + longValue + " b", "");
    // With folding back on, the 120-byte run gets a line of its own, with a fold before each space
    // that borders it, even though that line exceeds the usual length.
    EXPECT_EQ(folded, "a\r\n\t " + longValue + "\r\n\t b");
}

TEST(FieldCoder, FoldingCharacters)
{
    // The base coder treats ',' as no folding character. Address coders fold at ',' and ':' but
    // not ';', and the parameter and RFC 2231 coders fold at ';'.
    CFieldCodeBase base;
    CFieldCodeAddress address;
    CFieldCodeParameter parameter;
    CFieldCodeRFC2231 rfc2231;
    EXPECT_FALSE(base.IsFoldingChar(','));
    EXPECT_TRUE(address.IsFoldingChar(','));
    EXPECT_TRUE(address.IsFoldingChar(':'));
    EXPECT_FALSE(address.IsFoldingChar(';'));
    EXPECT_TRUE(parameter.IsFoldingChar(';'));
    EXPECT_TRUE(rfc2231.IsFoldingChar(';'));
    EXPECT_EQ(base.GetDelimeter(), 0);
    EXPECT_EQ(CFieldCodeText().GetDelimeter(), 255);
}

}  // namespace
