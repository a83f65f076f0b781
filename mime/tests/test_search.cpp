/*
 * Tests the bounded search and escape helpers of MimeUtils and its ASCII-only case functions
 * against fixed rows. Each input is copied into an exact-size heap vector, so a read past the
 * given end shows under AddressSanitizer. KR and FindString are also checked against memmem on
 * random texts.
 */
#include "mime/MimeUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A heap copy without a terminating NUL, so that AddressSanitizer sees any read past its end.
std::vector<char> exact(const std::string& text)
{
    // Holds exactly the text's bytes; an empty text gives an empty vector.
    return std::vector<char>(text.begin(), text.end());
}

TEST(LineFind, StopsAtLineEndNulAndRangeEnd)
{
    struct Row {
        std::string text;
        char ch;
        int expected;
    };
    const Row rows[] = {
        {"abc\r\n:", ':', -1}, {"ab:c", ':', 2},
        {"abc\n:", ':', -1},   {std::string("ab\0:", 4), ':', -1},
        {":", ':', 0},         {"abc", ':', -1},  // the colon would lie behind the end: never read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<char> data = exact(row.text);
        // The end pointer is exclusive; -1 in a row stands for a null result.
        const char* hit = LineFind(data.data(), data.data() + data.size(), row.ch);
        EXPECT_EQ(hit == nullptr ? -1 : int(hit - data.data()), row.expected);
    }
    // An empty, null range gives no hit.
    EXPECT_EQ(LineFind(nullptr, nullptr, ':'), nullptr);
}

TEST(KR, Rows)
{
    struct Row {
        const char* pattern;
        const char* text;
        int expected;
    };
    // Rows fix that an empty pattern matches at 0, a pattern longer than the text never matches,
    // and the first of several matches wins ("b" in "abcb" at 1).
    const Row rows[] = {
        {"ab", "xxab", 2}, {"ab", "ab", 0},  {"ab", "ac", -1},  {"abc", "ab", -1},
        {"", "abc", 0},    {"b", "abcb", 1}, {"cb", "abcb", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        std::vector<char> text = exact(row.text);
        EXPECT_EQ(KR(row.pattern, int(std::strlen(row.pattern)), text.data(), int(text.size())),
                  row.expected);
    }
}

// Long patterns (the weight wraps to zero from 33 bytes on) and high-bit bytes agree with memmem.
TEST(KR, AgreesWithMemmem)
{
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const size_t n = 1 + random() % 300;
        std::string text(n, '\0');
        for (char& c : text)
            c = "ab\x80\xff"[random() % 4];
        // m never exceeds n, so n - m + 1 is at least 1 and the modulo below is well defined.
        const size_t m = std::min<size_t>(n, 1 + random() % 70);
        const size_t at = random() % (n - m + 1);
        // Every third round a run of 'a' that may be absent; otherwise a piece cut from the text,
        // so a hit is certain, though memmem may find it before `at`.
        std::string pattern = round % 3 == 0 ? std::string(m, 'a') : text.substr(at, m);
        const void* hit = memmem(text.data(), n, pattern.data(), m);
        const int expected = hit == nullptr ? -1 : int(static_cast<const char*>(hit) - text.data());
        ASSERT_EQ(KR(pattern.data(), int(m), text.data(), int(n)), expected) << round;
        std::vector<char> bounded = exact(text);
        const char* found = FindString(bounded.data(), pattern, bounded.data() + n);
        ASSERT_EQ(found == nullptr ? -1 : int(found - bounded.data()), expected) << round;
    }
}

TEST(FindString, RangeEnds)
{
    std::vector<char> data = exact("abc\n");
    // End at data + 3 leaves the '\n' outside the range.
    EXPECT_EQ(FindString(data.data(), "\n", data.data() + data.size()), data.data() + 3);
    EXPECT_EQ(FindString(data.data(), "\n", data.data() + 3), nullptr);
    // A match must lie wholly before the end: "c\n" starts inside but runs past it.
    EXPECT_EQ(FindString(data.data(), "c\n", data.data() + 3), nullptr);
    EXPECT_EQ(FindString(data.data(), "\r\n\r\n", data.data() + data.size()), nullptr);
    // A begin behind the end finds nothing.
    EXPECT_EQ(FindString(data.data() + 2, "x", data.data()), nullptr);
    const char head[] = "abc\r\n\r\nx";
    // FindString2 reads up to the text's NUL; "\r\n\r\n" starts at index 3.
    EXPECT_EQ(FindString2(head, "\r\n\r\n"), head + 3);
    EXPECT_EQ(FindString2(head, "\n\n"), nullptr);
}

TEST(Escapes, SafeFindAndUnsafeString)
{
    const char quoted[] = "a\\\"b\"";
    // In a\"b" the escaped quote at index 2 is passed over and the closing one at index 4 is
    // found.
    EXPECT_EQ(safeFind(quoted, '"', '\\'), quoted + 4);
    const char leading[] = "\"x";
    EXPECT_EQ(safeFind(leading, '"', '\\'), leading);
    EXPECT_EQ(safeFind("abc", '"', '\\'), nullptr);
    std::vector<char> bounded = exact("a\\\"b");  // the closing quote is missing
    // The bounded form stops at the end instead of reading on to find a quote.
    EXPECT_EQ(safeFind(bounded.data(), bounded.data() + bounded.size(), '"', '\\'), nullptr);
    std::vector<char> closed = exact("a\\\"b\"");
    EXPECT_EQ(safeFind(closed.data(), closed.data() + closed.size(), '"', '\\'), closed.data() + 4);

    // An escape character before an ordinary character is dropped; a doubled escape leaves one.
    EXPECT_EQ(unsafeString("a\\b", '\\'), "ab");
    EXPECT_EQ(unsafeString("a\\\\b", '\\'), "a\\b");
    EXPECT_EQ(unsafeString("a\\\\\\b", '\\'), "a\\\\b");
    std::vector<char> raw = exact("x\\y");
    EXPECT_EQ(unsafeString(raw.data(), raw.data() + raw.size(), '\\'), "xy");
}

TEST(AsciiCase, IgnoresOnlyAsciiLetters)
{
    EXPECT_TRUE(mime::asciiEqualNoCase("Content-Type", "CONTENT-type"));
    // Only A–Z and a–z are folded; other bytes must match exactly.
    EXPECT_FALSE(mime::asciiEqualNoCase("\xC4", "\xE4"));  // Latin-1 A/a umlaut: not folded
    EXPECT_FALSE(mime::asciiEqualNoCase("i", "\xC4\xB0"));
    EXPECT_LT(mime::asciiCompareNoCase("abc", "ABD"), 0);
    EXPECT_TRUE(mime::asciiStartsWithNoCase("x-Mailer", "X-"));
    // A text shorter than the prefix never starts with it.
    EXPECT_FALSE(mime::asciiStartsWithNoCase("X", "X-"));
    EXPECT_EQ(mime::asciiToUpper("x-\xe9"), "X-\xe9");
}

}  // namespace
