// How patterns are split into fragments and records.
#include <gtest/gtest.h>

#include "pattern/pattern_trie.h"
#include "pattern_test_util.h"

using pattern::node;
using pattern::pattern_record;
using pattern::pattern_trie;

namespace {

// Null when no node spells path from the root; the tests use that to show a fragment was never
// inserted.
const node* find(const pattern_trie& t, const std::string& path)
{
    return pattern_test::find_node(t, path);
}

// Gives the record list of the node that spells path, which must hold exactly one record; the
// expectations do not stop the test, so the caller goes on with the first record.
const pattern_record& only_record(const pattern_trie& t, const std::string& path)
{
    const node* n = find(t, path);
    EXPECT_NE(n, nullptr) << path;
    EXPECT_EQ(n->records.size(), 1u) << path;
    return n->records.front();
}

}  // namespace

// An anchor with no literal byte next to it neither makes the trie match everything nor adds a
// node under the root.
TEST(PatternBuilder, PatternsWithoutContentAddNothing)
{
    for (const char* p : {"", "^", "$", "^$"}) {
        pattern_trie t;
        t.add_string(p, 1);
        EXPECT_FALSE(t.match_all()) << p;
        EXPECT_EQ(t.root()->first_child, nullptr) << p;
    }
}

// Stars alone, anchored or not, switch on match-all: "ab", added before, keeps its node, while
// "cd", added after, never reaches the trie.
TEST(PatternBuilder, StarsAloneMatchEverythingAndLaterPatternsAreIgnored)
{
    for (const char* p : {"*", "**", "^*", "^**", "*$", "^*$"}) {
        pattern_trie t;
        t.add_string("ab", 1);
        t.add_string(p, 2);
        t.add_string("cd", 3);
        EXPECT_TRUE(t.match_all()) << p;
        EXPECT_NE(find(t, "ab"), nullptr) << p;
        EXPECT_EQ(find(t, "c"), nullptr) << p;
    }
}

// An anchor counts only as the pattern's first or last byte next to a fragment. A star in between
// strips it ("^*abc", "abc*$"), and inside a fragment "$" and "^" are plain bytes. One fragment
// means no prerequisites.
TEST(PatternBuilder, AnchorsOnlyAtTheEnds)
{
    struct row {
        const char* pattern;
        const char* final_fragment;
        bool start;
        bool end;
    } rows[] = {
        {"^abc", "abc", true, false},   {"abc$", "abc", false, true},
        {"^abc$", "abc", true, true},   {"^*abc", "abc", false, false},
        {"abc*$", "abc", false, false}, {"x$y", "x$y", false, false},
        {"a^b", "a^b", false, false},   {"**abc", "abc", false, false},
    };
    for (const row& r : rows) {
        pattern_trie t;
        t.add_string(r.pattern, 7);
        const pattern_record& rec = only_record(t, r.final_fragment);
        EXPECT_EQ(rec.pattern_id, 7u) << r.pattern;
        EXPECT_EQ(rec.start_anchor, r.start) << r.pattern;
        EXPECT_EQ(rec.end_anchor, r.end) << r.pattern;
        EXPECT_TRUE(rec.prerequisites.empty()) << r.pattern;
    }
}

// Only fragments before the last star get ids, and the ids are reused across patterns: ab=1, xy=2,
// a=3. Prerequisites follow pattern order, so "xy*ab*z" gives {2, 1}; "a*a*b" keeps the repeat as
// {3, 3}, and the empty fragment in "a**b" is dropped.
TEST(PatternBuilder, FragmentsShareIdsAndAreNumberedByFirstUse)
{
    pattern_trie t;
    t.add_string("ab*cd", 1);
    t.add_string("xy*ab*z", 2);
    t.add_string("a*a*b", 3);
    t.add_string("a**b", 4);
    EXPECT_EQ(find(t, "ab")->fragment_id, 1u);
    EXPECT_EQ(find(t, "xy")->fragment_id, 2u);
    EXPECT_EQ(find(t, "a")->fragment_id, 3u);
    EXPECT_EQ(t.fragment_count(), 3u);
    EXPECT_EQ(only_record(t, "cd").prerequisites, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(only_record(t, "z").prerequisites, (std::vector<std::uint32_t>{2, 1}));
    const node* b = find(t, "b");
    ASSERT_EQ(b->records.size(), 2u);
    EXPECT_EQ(b->records[0].prerequisites, (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(b->records[1].prerequisites, (std::vector<std::uint32_t>{3}));
}

TEST(PatternBuilder, SamePatternTwiceGivesTwoRecords)
{
    pattern_trie t;
    t.add_string("abc", 1);
    t.add_string("abc", 2);
    const node* n = find(t, "abc");
    ASSERT_EQ(n->records.size(), 2u);
    EXPECT_EQ(n->records[1].pattern_id, 2u);
}

TEST(PatternBuilder, InitLinksFailuresDictionaryAndOutputs)
{
    pattern_trie t;
    t.add_string("bc*x", 1);
    t.add_string("abc", 2);
    t.add_string("c", 3);
    t.init();
    // The failure link of abc is its longest proper suffix in the trie, bc; its dictionary link
    // skips bc, which has no record, and goes to c.
    const node* abc = find(t, "abc");
    EXPECT_EQ(abc->failure, find(t, "bc"));
    EXPECT_EQ(abc->dictionary, find(t, "c"));
    // The single output, fragment 1, belongs to bc and is reached through the failure link; abc
    // has no fragment of its own.
    std::vector<std::uint32_t> outputs;
    pattern::for_each_output(*abc, [&outputs](std::uint32_t id) { outputs.push_back(id); });
    EXPECT_EQ(outputs, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(abc->output_count, 1u);
    // children + failure link not to the root + records
    EXPECT_EQ(abc->slot_count, 2u);
    EXPECT_EQ(find(t, "bc")->slot_count, 2u);  // failure to c and a fragment id
}
