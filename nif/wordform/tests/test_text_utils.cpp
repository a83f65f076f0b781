// The UTF-8 reader of word lists, the word splitter of the builder and the UTF-8 writer of Words.
#include "nif/wordform/src/hit_text.h"
#include "nif/wordform/src/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wordform {
namespace {

// The cases fix how convertutf8 treats malformed input: a cut sequence loses its lead byte, a bad
// second byte drops both bytes, a zero byte ends the read even inside the given length, and a
// four-byte lead is read as a three-byte form.
TEST(Convertutf8, ReadsWordListBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
    // Cases holding a zero byte build their std::string with an explicit length, since a plain
    // literal would end at that byte.
    const Case cases[] = {
        {"one, two and three bytes", "\x41\xC3\xA4\xE6\x97\xA5", u"\u0041\u00E4\u65E5"},
        {"two-byte form cut by the zero byte", std::string("\xC3\0A", 3), u""},
        {"two-byte form cut by the end", "A\xC3", u"A"},
        {"three-byte form cut after its second byte", "A\xE6\x97", u"A"},
        {"three-byte form cut by the zero byte", std::string("\xE6\x97\0A", 4), u""},
        {"second byte no continuation: both dropped", "\xC3\x41Z", u"Z"},
        {"three-byte form, second byte no continuation", "\xE6\x41Z", u"Z"},
        {"third byte is not checked", "\xE6\x97\x41", u"\u65C1"},
        {"stray continuation bytes skipped",
         "\x80\xBF"
         "a",
         u"a"},
        {"four-byte form: first three bytes, fourth skipped",
         "\xF0\x9F\x98\x80"
         "a",
         u"\u07D8a"},
        {"read up to the first zero byte", std::string("ab\0cd", 5), u"ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.units, convertutf8(c.bytes.data(), c.bytes.size())) << c.name;
}

// The cases show that digits and apostrophes split words, and that '!' is kept only when keep_bang
// is set. Full-width letters fold to their plain forms, a zero-width space splits words, and
// letters outside every group act as separators.
TEST(Tolowerlist, SplitsIntoFoldedWords)
{
    struct Case {
        std::u16string text;
        bool keep_bang;
        std::vector<std::u16string> words;
    };
    const Case cases[] = {
        {u"Hello, World!", true, {u"hello", u"world!"}},
        {u"Hello, World!", false, {u"hello", u"world"}},
        {u"Stra\u00DFe123", true, {u"stra\u00DFe"}},
        {u"!mp3 !don't", true, {u"!mp", u"!don", u"t"}},
        {u"!a!b", true, {u"!a!b"}},
        {u"\uFF28\uFF49 \u65E5\u672C\u200B\u8A9E", true, {u"hi", u"\u65E5\u672C", u"\u8A9E"}},
        {u"\u0416\u0401 \u00C1t\u00E1 \u00C9",
         true,
         {u"\u0436\u0451", u"t", u"\u00E9"}},  // \u00C1 and \u00E1 are in no group
        {u"", true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> words;
        // words starts empty for each case, so the comparison sees only what this one call
        // appended.
        tolowerlist(words, c.text, c.keep_bang);
        EXPECT_EQ(c.words, words);
    }
}

// A valid pair becomes one four-byte sequence, and each lone high or low surrogate becomes the
// same three-byte sequence. A zero unit is written out rather than ending the output, and the last
// case checks the edges of the two- and three-byte forms.
TEST(Wstrtoutf8, WritesValidUtf8)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {u"\u0041\u00E4\u65E5", "\x41\xC3\xA4\xE6\x97\xA5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"a", "\xEF\xBF\xBD"
                                                     "a"},
        {u"a" + std::u16string(1, char16_t(0xDE00)), "a\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0)), std::string(1, '\0')},
        {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, wstrtoutf8(c.units));
}

// The hit text read back from its end gives the bytes wstrtoutf8 gives, also across its segments
// and for surrogates split between them.
TEST(HitText, ReadBackwardsAsUtf8)
{
    // The pieces include a supplementary character, lone surrogates and a zero unit, so the reader
    // meets each UTF-8 length and each replacement case.
    const std::u16string pieces[] = {u" cat",
                                     u"\u65E5\u672C",
                                     u"\U0001F600",
                                     std::u16string(1, char16_t(0xD83D)),
                                     std::u16string(1, char16_t(0xDE00)),
                                     u"\u00E4",
                                     std::u16string(1, char16_t(0))};
    for (size_t length : {size_t(0), size_t(5), size_t(32767), size_t(32768), size_t(100000)}) {
        hit_text text;
        std::u16string plain;
        // Only whole pieces are appended, so plain can end up longer than length by up to one
        // piece.
        for (size_t i = 0; plain.size() < length; ++i) {
            const std::u16string& p = pieces[(i * 7 + length) % 7];
            text.append(p);
            plain += p;
        }
        ASSERT_EQ(plain, text.str());
        std::string back;
        hit_text::reverse_utf8 reader(text);
        // The reader yields bytes starting from the text's end, so back holds the UTF-8 in reverse
        // order until it is flipped in the comparison below.
        for (uint8_t byte; reader.next(byte);)
            back += char(byte);
        EXPECT_EQ(wstrtoutf8(plain), std::string(back.rbegin(), back.rend())) << length;
        // Its bytes counted forwards, in two ranges that may split a surrogate pair.
        for (size_t split : {length / 3, length / 2 + 1}) {
            // The clamp matters for length 0: there, length / 2 + 1 is 1, while text.size() is 0.
            split = std::min(split, text.size());
            // last is passed by reference to both calls, so the second range sees the unit that
            // closed the first. The two counts must add up to the whole text's byte count.
            char16_t last = 0;
            const uint64_t first = text.utf8_bytes(0, split, last);
            EXPECT_EQ(back.size(), first + text.utf8_bytes(split, text.size() - split, last))
                << length << " " << split;
        }
    }
}

// A range of one text appended to another, across the segments of both; a cleared text keeps
// its segments until they are freed.
TEST(HitText, AppendsRangesAndFreesSegments)
{
    // At 100000 units, word spans several segments, and the range 32760 to 32800 appended below
    // crosses offset 32768.
    hit_text word;
    std::u16string plain;
    for (size_t i = 0; i < 100000; ++i) {
        word.append(char16_t(u'a' + i % 26));
        plain += char16_t(u'a' + i % 26);
    }
    hit_text text;
    text.append(u"xyz");
    text.append(word, 0, word.size());
    text.append(word, 32760, 40);
    EXPECT_EQ(u"xyz" + plain + plain.substr(32760, 40), text.str());

    // clear() empties the text but keeps its segments, which is why free_segments can still
    // release one afterwards.
    word.clear();
    EXPECT_TRUE(word.empty());
    word.append(u"new");
    EXPECT_EQ(u"new", word.str());
    EXPECT_TRUE(word.free_segments(1));  // four segments, one in use
    // Once no more can be released, free_segments reports false, and the text still reads back
    // unchanged.
    EXPECT_FALSE(word.free_segments(5));
    EXPECT_EQ(u"new", word.str());
    word.append(plain);
    EXPECT_EQ(u"new" + plain, word.str());
    // Emptied and every segment given back, it starts afresh.
    word.clear();
    // Each call is repeated until it reports that nothing more was freed.
    while (word.free_segments(1)) {
    }
    word.append(u"again");
    EXPECT_EQ(u"again", word.str());
}

}  // namespace
}  // namespace wordform
