// The interleaved table the compiler lays out.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "pattern/AcismError.h"
#include "pattern/pattern_trie.h"
#include "pattern_test_util.h"

using pattern::acism;
using pattern::acism_state;
using pattern::node;
using pattern::pattern_trie;

namespace {

// Names the cell index on failure, so a wrong layout points straight at the cell.
void expect_cell(const acism& a, std::size_t i, std::uint16_t code, std::uint32_t value)
{
    EXPECT_EQ(a.cell(i).code, code) << "cell " << i;
    EXPECT_EQ(a.cell(i).value, value) << "cell " << i;
}

}  // namespace

TEST(Compiler, SinglePatternLayout)
{
    pattern_trie trie;
    pattern_test::fill(trie, {"aab"});
    const acism a = trie.compile();
    // 'a' occurs twice and 'b' once, so 'a' gets the first code.
    EXPECT_EQ(a.codes()['a'], 3);
    EXPECT_EQ(a.codes()['b'], 4);
    ASSERT_EQ(a.cell_count(), 9u);
    // Root sits at base 0 with its child a at cell 3; a takes base 1, the first free one, so its
    // child cell is 4; aa takes base 2 and fails to a, so cell 2 holds 1; aab needs its base and
    // records cell free, and bases 5 and 6 fail, so it lands at 7 with records at 8.
    const std::map<std::size_t, acism_state> used = {
        {2, {0, 0, 1}}, {3, {3, 0, 1}}, {4, {3, 0, 2}}, {6, {4, 0, 7}}, {8, {1, 0, 1}}};
    for (std::size_t i = 0; i < 9; ++i) {
        const auto it = used.find(i);
        expect_cell(a, i, it == used.end() ? 0 : it->second.code,
                    it == used.end() ? 0 : it->second.value);
    }
    // The placeholder word, then one record: count 1, no anchors, no prerequisites.
    EXPECT_EQ(a.pattern_words(), (std::vector<std::uint32_t>{0, 1, 0, 0}));
    EXPECT_TRUE(a.output_words().empty());
    EXPECT_FALSE(a.match_all());
}

TEST(Compiler, EmptyAndMatchAllTries)
{
    // With no patterns only the root cell and the placeholder word are laid out.
    const acism empty = pattern_test::compile({});
    ASSERT_EQ(empty.cell_count(), 1u);
    expect_cell(empty, 0, 0, 0);
    EXPECT_EQ(empty.pattern_words(), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(empty.output_words().empty());
    EXPECT_FALSE(empty.match_all());

    // A set holding "*" compiles to an empty table with every byte code 0.
    const acism all = pattern_test::compile({"abc", "*"});
    EXPECT_TRUE(all.match_all());
    EXPECT_EQ(all.cell_count(), 0u);
    EXPECT_TRUE(all.pattern_words().empty());
    EXPECT_EQ(all.fragment_count(), 0u);
    for (unsigned short c : all.codes())
        EXPECT_EQ(c, 0);
}

TEST(Compiler, ZeroByteLeadsFromTheRoot)
{
    // The zero byte gets a nonzero code like any other, so it is a real transition, and the root's
    // child cell for it is cell c0 because the root's base is 0.
    const acism a = pattern_test::compile({std::string("\0z", 2), "zzzz"});
    const unsigned short c0 = a.codes()[0];
    ASSERT_NE(c0, 0);
    EXPECT_EQ(a.cell(c0).code, c0);
    EXPECT_TRUE(a.check(std::string("y\0z", 3)));
}

// On a larger set: every state's cells hold what the trie says, and no two states share a
// base, so no state's cell was overwritten by another's.
TEST(Compiler, EveryStateKeepsItsCells)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(1, 12), byte('a', 'h'), star(0, 9);
    pattern_trie trie;
    for (unsigned id = 1; id <= 3000; ++id) {
        std::string p;
        for (int i = len(rng); i > 0; --i)
            p += star(rng) == 0 ? '*' : static_cast<char>(byte(rng));
        p += static_cast<char>(byte(rng));  // never only stars: that would match everything
        trie.add_string(p, id);
    }
    trie.init();
    const acism a = trie.compile();
    ASSERT_FALSE(a.match_all());
    // Base 0 belongs to the root, so any child placed there would be a shared base.
    std::set<std::uint32_t> bases{0};
    std::vector<const node*> work;
    for (const node* c = trie.root()->first_child; c; c = c->next_sibling)
        work.push_back(c);
    for (std::size_t i = 0; i < work.size(); ++i) {
        const node& n = *work[i];
        const std::uint32_t b = n.base_offset;
        EXPECT_TRUE(bases.insert(b).second) << "shared base " << b;
        EXPECT_EQ(a.cell(b).code, 0);
        // A state failing to the root leaves its base cell at 0, since fill_state writes it only
        // for other failure states.
        EXPECT_EQ(a.cell(b).value, n.failure == trie.root() ? 0 : n.failure->base_offset);
        // Codes 1 and 2 mark the records and outputs cells; any other state's cell there would
        // carry a different code.
        EXPECT_EQ(a.cell(b + 1).code == 1, !n.records.empty());
        EXPECT_EQ(a.cell(b + 2).code == 2, n.output_count != 0);
        if (n.output_count != 0) {
            // The list by its definition: every fragment ending at a suffix along the chain.
            std::vector<std::uint32_t> chain;
            for (const node* f = &n; f != trie.root(); f = f->failure)
                if (f->fragment_id != 0)
                    chain.push_back(f->fragment_id);
            const auto& ow = a.output_words();
            const std::uint32_t at = a.cell(b + 2).value;
            // Checks the list fits in the words before slicing them.
            ASSERT_LT(at + chain.size(), ow.size() + 1);
            EXPECT_EQ(ow[at], chain.size());
            EXPECT_EQ(
                std::vector<std::uint32_t>(ow.begin() + at + 1, ow.begin() + at + 1 + chain.size()),
                chain);
        }
        for (const node* c = n.first_child; c; c = c->next_sibling) {
            const unsigned short code = a.codes()[c->symbol];
            EXPECT_EQ(a.cell(b + code).code, code);
            EXPECT_EQ(a.cell(b + code).value, c->base_offset);
            work.push_back(c);
        }
    }
}

// Patterns a*z, aa*z, ..., a^m*z beside a^n*y: the state a^j lists every fragment a^k with
// k <= j, so the output words grow as m x n while the trie holds n + 2 nodes.
TEST(Compiler, OutputListsAreCountedBeforeTheyAreBuilt)
{
    const std::size_t m = 50, n = 2000;
    std::vector<std::string> patterns;
    for (std::size_t k = 1; k <= m; ++k)
        patterns.push_back(std::string(k, 'a') + "*z");
    patterns.push_back(std::string(n, 'a') + "*y");
    pattern_trie trie;
    pattern_test::fill(trie, patterns);
    EXPECT_EQ(trie.nodes().size(), n + 3);  // the root, a^1 .. a^n, z and y
    std::uint64_t words = 0;
    // State a^j lists min(j, m) fragments after its count word: j = 3 gives 4 words, and j = n
    // gives 1 + 50 + 1 for its own fragment.
    for (std::size_t j = 1; j <= n; ++j)
        words += 1 + std::min(j, m) + (j == n ? 1 : 0);

    // The word charge is at least these bytes plus the placeholder record, on top of the queue
    // already charged, so the compile is refused before any list is built.
    const std::uint64_t limit = 4 * words;  // the words alone fill it
    try {
        trie.compile(limit);
        FAIL() << "compiled within " << limit << " bytes";
    } catch (const pattern::AcismTooLarge& e) {
        EXPECT_EQ(e.what(), "Compiled tree needs more than " + std::to_string(limit) +
                                " bytes (max_compile_bytes)");
    }

    // A megabyte of room succeeds, and the same trie compiles again after the refusal.
    const acism a = trie.compile(limit + (1 << 20));
    EXPECT_EQ(a.output_words().size(), words);
    EXPECT_TRUE(a.check(std::string(60, 'a') + "z"));
    // a^(n-1) is one byte short of the a^n fragment, so the y pattern cannot match.
    EXPECT_FALSE(a.check(std::string(n - 1, 'a') + "y"));
    EXPECT_TRUE(a.check(std::string(n, 'a') + "y"));
    EXPECT_THROW(trie.compile(1), pattern::AcismTooLarge);
}
