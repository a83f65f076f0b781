// What counts as a match, checked on the trie, on the compiled table and on the table
// after a round trip through a tree file: all three must agree.
#include <gtest/gtest.h>

#include "pattern_test_util.h"

using pattern::acism;
using pattern::pattern_trie;

namespace {

struct match_case {
    std::vector<std::string> patterns;
    std::string text;
    bool matches;
};

std::string show(const match_case& c)
{
    std::string s = "[";
    for (const std::string& p : c.patterns)
        s += "\"" + p + "\" ";
    return s + "] on \"" + c.text + "\"";
}

const std::vector<match_case> kCases = {
    // literals and anchors
    {{"abc"}, "xxabcxx", true},
    {{"abc"}, "abxc", false},
    {{"abc$"}, "xabc", true},
    {{"abc$"}, "abcx", false},
    {{"abc$"}, "abc\r", false},
    {{"^abc"}, "abcx", true},
    {{"^abc"}, "xabc", false},
    {{"^abc$"}, "abc", true},
    {{"^abc$"}, "abcabc", false},
    {{"^bc"}, "abc", false},      // only a suffix of the state's string
    {{"c", "^bc"}, "bbc", true},  // the plain one decides
    {{"x$y"}, "ax$yb", true},
    {{"a^b"}, "a^b", true},
    // fragments in any order, overlapping
    {{"a*b*c"}, "bac", true},
    {{"a*b*c"}, "cabxc", true},
    {{"a*b*c"}, "c", false},
    {{"a*b*c"}, "ab", false},
    {{"b*ab"}, "ab", true},
    {{"ab*b"}, "ab", true},
    {{"abc*bc"}, "abc", true},
    {{"xy*z"}, "zxy", false},  // the final fragment ends before xy is seen
    {{"xy*z"}, "zxyz", true},
    {{"a*b$"}, "ab", true},
    {{"a*b$"}, "abx", false},
    {{"*ab"}, "xab", true},
    // start anchor with several fragments: first fragment as prefix, others anywhere
    {{"^a*b"}, "ab", true},
    {{"^a*b"}, "ba", false},
    {{"^a*b"}, "axxxb", true},
    {{"^a*b"}, "xab", false},
    {{"^ab*cd*e"}, "abxcdxe", true},
    {{"^ab*cd*e"}, "abxexcd", false},
    {{"^ab*cd*e"}, "xabecd", false},
    {{"^a*a"}, "a", true},
    {{"^ab*c$"}, "abxc", true},
    {{"^ab*c$"}, "abcx", false},
    {{"^xa*b", "a*b"}, "ab", true},
    {{"^xa*b"}, "xyab", false},
    // dictionary suffixes
    {{"he", "she", "his", "hers"}, "ushers", true},
    {{"bcd", "c"}, "abcx", true},
    {{"abcd", "bce"}, "abce", true},
    // match-all and empty sets
    {{"*"}, "", true},
    {{"ab", "*"}, "zz", true},
    {{}, "abc", false},
    {{"abc"}, "", false},
    {{"", "^", "$"}, "abc", false},
    // zero bytes and 0xff are ordinary
    {{std::string("a\0b", 3)}, std::string("xa\0b", 4), true},
    {{std::string("a\0b", 3)}, "ab", false},
    {{std::string("\0", 1)}, std::string("zz\0", 3), true},
    {{std::string("\xff\xfe", 2)}, "q\xff\xfe", true},
};

class Matching : public ::testing::TestWithParam<match_case> {};

}  // namespace

TEST_P(Matching, TrieTableAndFileAgree)
{
    const match_case& c = GetParam();
    pattern_trie trie;
    pattern_test::fill(trie, c.patterns);
    if (!trie.match_all()) {
        EXPECT_EQ(trie.check(c.text), c.matches) << "trie " << show(c);
    }
    const acism table = trie.compile();
    EXPECT_EQ(table.check(c.text), c.matches) << "table " << show(c);
    pattern_test::temp_file file("matching.tree");
    table.save(file.path());
    acism loaded;
    loaded.load(file.path());
    EXPECT_EQ(loaded.check(c.text), c.matches) << "loaded " << show(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, Matching, ::testing::ValuesIn(kCases));

TEST(Matching, LookupReportsEveryPatternUntilTold)
{
    pattern_trie trie;
    pattern_test::fill(trie, {"he", "she", "his", "hers", "x*s"});
    static std::vector<std::pair<int, unsigned>> seen;
    seen.clear();
    trie.lookup("ushers", [](int pos, unsigned id) {
        seen.emplace_back(pos, id);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, unsigned>>{{3, 2}, {3, 1}, {5, 4}}));
    seen.clear();
    trie.lookup("ushers", [](int pos, unsigned id) {
        seen.emplace_back(pos, id);
        return false;
    });
    EXPECT_EQ(seen.size(), 1u);
}

TEST(Matching, ChecksDoNotLeakFragmentsIntoTheNextCall)
{
    const acism table = pattern_test::compile({"a*b"});
    EXPECT_FALSE(table.check("a"));
    EXPECT_FALSE(table.check("b"));
    EXPECT_TRUE(table.check("ab"));
    EXPECT_FALSE(table.check("b"));
}

TEST(Matching, NoPatternsMatchesNothing)
{
    pattern_trie trie;
    trie.init();
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(trie.nodes().next(trie.root(), static_cast<std::uint8_t>(b)), trie.root());
    const acism table = trie.compile();
    EXPECT_FALSE(table.check("anything"));
    EXPECT_FALSE(trie.check("anything"));
}

// Random pattern sets over a small alphabet, with stars and anchors: the table must give
// the trie's answer on every text.
TEST(Matching, TableAgreesWithTrieOnRandomSets)
{
    pattern_test::random_patterns random(11, 3);
    int matched = 0;
    for (int round = 0; round < 40; ++round) {
        pattern_trie trie;
        for (unsigned id = 1; id <= 12; ++id)
            trie.add_string(random.pattern(4, 3, 4), id);
        trie.init();
        const acism table = trie.compile();
        for (int t = 0; t < 200; ++t) {
            const std::string text = random.word(12);
            const bool expected = trie.check(text);
            matched += expected;
            ASSERT_EQ(table.check(text), expected) << "round " << round << " text " << text;
        }
    }
    EXPECT_GT(matched, 100);  // the sets are neither empty nor trivial
}
