/*
 * Exercises the list of bloom levels: one base level per category, plus a chain of overflow levels
 * that a category opens once its current level is full. The tests cover sizing base levels from
 * capacities, spilling into overflow levels and the order of query answers. They also cover
 * refusing unknown categories and oversized lists, loading stored levels, copying, clearing and
 * concurrent use. probe_every_level rebuilds an answer from the bits alone with holds, base levels
 * first and then overflow levels, and the list's own answers must equal it. fresh_words picks only
 * words not yet reported, so that each chosen word is really stored.
 */
#include "nif/bloomset/src/bloom_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A copy of one base level, so levels of two lists can be compared after the fact.
struct LevelView {
    size_t bytes;
    int hash_count;
    uint64_t elem_count;
    std::vector<uint8_t> data;
};

// Collects the base levels in the order for_each_base_level gives them, which the tests index by
// category.
std::vector<LevelView> base_levels(fbl_t const& list)
{
    std::vector<LevelView> out;
    list.for_each_base_level([&](bloomset_dict_bloom_field_t const& level) {
        out.push_back({level.byte_count(), level.hash_count(), level.elem_count(),
                       std::vector<uint8_t>(level.data(), level.data() + level.byte_count())});
        return true;
    });
    return out;
}

// The categories the list reports for url, in the list's own order.
std::vector<uint64_t> matches(fbl_t const& list, std::string const& url)
{
    std::vector<uint64_t> cats;
    list.ismatch(cats, url);
    return cats;
}

// Words that category catid does not report yet, so that each one is stored.
std::vector<std::string> fresh_words(fbl_t const& list, uint64_t catid, size_t count)
{
    std::vector<std::string> words;
    // Words already reported by chance are skipped, since setting a present word changes nothing.
    for (int i = 0; words.size() < count; ++i) {
        std::string w = "word-" + std::to_string(i);
        if (!list.ismatch(catid, w))
            words.push_back(w);
    }
    return words;
}

TEST(BloomList, CreateSizesEachBaseLevel)
{
    fbl_t list;
    ASSERT_TRUE(list.create({0, 1, 2, 1000}));
    auto levels = base_levels(list);
    ASSERT_EQ(4u, levels.size());
    // Capacities 0 and 1 both give 9 bytes, 2 gives 18 and 1000 gives 9472; every level starts
    // with 7 hashes and no elements.
    const size_t bytes[] = {9, 9, 18, 9472};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[i], levels[i].bytes);
        EXPECT_EQ(7, levels[i].hash_count);
        EXPECT_EQ(0u, levels[i].elem_count);
    }
    // Creating a list does not count as a modification.
    EXPECT_FALSE(list.is_modified());
}

TEST(BloomList, CreateRefusesOversizedLevelsWithoutChange)
{
    fbl_t list;
    ASSERT_TRUE(list.create({5}));
    // A capacity of 188392443, or a byte limit of 9471 that is one short of what capacity 1000
    // needs, is refused, and the earlier one-category list stays in place.
    EXPECT_FALSE(list.create({1, 188392443}));
    EXPECT_FALSE(list.create({1000}, 9471));
    EXPECT_EQ(1u, list.category_count());
}

TEST(BloomList, FullLevelsSpillIntoOverflowLevels)
{
    fbl_t list;
    ASSERT_TRUE(list.create({2}));
    // Each word is added alone so that the one before it is already stored when it is chosen.
    const size_t overflow_after[] = {0, 0, 1, 1, 2, 2};
    for (size_t i = 0; i < 6; ++i) {
        // fresh_words is asked once per word, because each stored word changes which words are
        // reported.
        std::string w = fresh_words(list, 0, 1)[0];
        ASSERT_TRUE(list.set(0, {w}));
        EXPECT_TRUE(list.ismatch(0, w));
        EXPECT_EQ(overflow_after[i], list.overflow_count(0)) << "word " << i + 1;
    }
    // The base level keeps its first two words; all later words live only in overflow levels.
    EXPECT_EQ(2u, base_levels(list)[0].elem_count);
}

TEST(BloomList, PresentWordChangesNothing)
{
    fbl_t list;
    ASSERT_TRUE(list.create({10}));
    ASSERT_TRUE(list.set(0, {"abc"}));
    list.reset_modified();
    ASSERT_TRUE(list.set(0, {"abc"}));
    EXPECT_FALSE(list.is_modified());
    EXPECT_EQ(1u, base_levels(list)[0].elem_count);
}

TEST(BloomList, CapacityZeroActsAsOne)
{
    fbl_t list;
    ASSERT_TRUE(list.create({0}));
    auto words = fresh_words(list, 0, 1);
    ASSERT_TRUE(list.set(0, words));
    EXPECT_EQ(1u, base_levels(list)[0].elem_count);
    EXPECT_EQ(0u, list.overflow_count(0));
    // The one stored word already fills the capacity-zero level, so the second opens an overflow
    // level.
    std::string second = fresh_words(list, 0, 1)[0];
    ASSERT_TRUE(list.set(0, {second}));
    EXPECT_EQ(1u, list.overflow_count(0));
    EXPECT_TRUE(list.ismatch(0, second));
    EXPECT_TRUE(list.is_modified());
}

TEST(BloomList, MatchesListBaseLevelsFirstThenOverflowLevels)
{
    fbl_t list;
    ASSERT_TRUE(list.create({1, 1, 1, 1}));
    std::string const url = "http://example.com/";
    ASSERT_TRUE(list.set(1, fresh_words(list, 1, 1)));  // fills category 1's base level
    ASSERT_TRUE(list.set(1, {url}));                    // so url goes into its overflow level
    ASSERT_TRUE(list.set(3, {url}));
    // url sits in category 3's base level and in category 1's overflow level, so 3 comes before 1
    // although it is the larger number.
    EXPECT_EQ((std::vector<uint64_t>{3, 1}), matches(list, url));
    EXPECT_TRUE(matches(list, "http://other.example/").empty());
}

// Whether level holds hash, worked out from the bit layout alone: positions lo mod m, then
// steps of hi mod m taken modulo 2^32 and m, k of them (one when k is 1 or less).
bool holds(bloomset_dict_bloom_field_t const& level, uint64_t hash)
{
    // A level whose bit count is 0 modulo 2^32 holds nothing.
    uint32_t const m = bit_modulus(level.byte_count());
    if (m == 0)
        return false;
    uint32_t p = static_cast<uint32_t>(hash) % m;
    uint32_t const step = static_cast<uint32_t>(hash >> 32) % m;
    for (int i = 0; i < std::max(level.hash_count(), 1); ++i, p = (p + step) % m)
        if ((level.data()[p >> 3] & (1u << (p & 7))) == 0)
            return false;
    return true;
}

// The answer of a probe of every level in turn: base levels, then each category's overflow
// levels.
std::vector<uint64_t> probe_every_level(fbl_t const& list, std::string const& url)
{
    uint64_t const hash = get_hash(url);
    std::vector<uint64_t> cats;
    bool pinned = false;
    // The *_held accessors are used only inside the callback given to as_reader.
    list.as_reader(pinned, [&] {
        for (size_t c = 0; c < list.base_count_held(); ++c)
            if (holds(list.base_held(c), hash))
                cats.push_back(c);
        for (size_t c = 0; c < list.base_count_held(); ++c)
            for (auto const& level : list.overflow_held(c))
                if (holds(*level, hash))
                    cats.push_back(c);
        return true;
    });
    return cats;
}

// Levels of different sizes side by side and long chains of full small levels, where chance
// matches are common: queries and presence checks answer exactly as a probe of every level.
TEST(BloomList, AnswersEqualAProbeOfEveryLevel)
{
    fbl_t list;
    // Category 2 gets two words and category 5 none, while categories 0, 1, 3 and 4 take 3000
    // each, so small capacities build long chains next to empty and large levels.
    ASSERT_TRUE(list.create({10, 0, 1000, 10, 2, 10}));
    for (uint64_t c : {0, 1, 3, 4}) {
        std::vector<std::string> words;
        for (int i = 0; i < 3000; ++i)
            words.push_back(std::to_string(c) + "/" + std::to_string(i));
        ASSERT_TRUE(list.set(c, words));
    }
    ASSERT_TRUE(list.set(2, {"2/0", "2/1"}));
    // Category 3 has capacity 10 and 3000 words, so it needs about 300 levels, well over 200.
    ASSERT_GT(list.overflow_count(3), 200u);
    size_t chance = 0;
    for (int i = 0; i < 3000; ++i) {
        // One query in three is a stored word of category 3; the others were never stored.
        std::string const url = (i % 3 == 0 ? "3/" : "q/") + std::to_string(i);
        std::vector<uint64_t> const expected = probe_every_level(list, url);
        ASSERT_EQ(expected, matches(list, url)) << url;
        // The presence check for each category must agree with whether the full probe listed that
        // category.
        for (uint64_t c = 0; c < 6; ++c)
            ASSERT_EQ(std::count(expected.begin(), expected.end(), c) > 0, list.ismatch(c, url))
                << url;
        // Counts never-stored words that some level still reports.
        chance += url[0] == 'q' && !expected.empty();
    }
    EXPECT_GT(chance, 10u) << "the chains must report words they never took";
}

TEST(BloomList, CategoryNumbersAreNotCutTo8Bits)
{
    fbl_t list;
    // 300 categories of capacity 4; 299 is more than 8 bits hold, and the matches come back in
    // category order.
    ASSERT_TRUE(list.create(std::vector<uint64_t>(300, 4)));
    ASSERT_TRUE(list.set(299, {"abc"}));
    ASSERT_TRUE(list.set(1, {"abc"}));
    EXPECT_EQ((std::vector<uint64_t>{1, 299}), matches(list, "abc"));
}

TEST(BloomList, UnknownCategoryIsRefused)
{
    fbl_t list;
    ASSERT_TRUE(list.create({1, 1, 1, 1, 1}));
    // Categories run from 0 to 4, so 5 is unknown: it is refused, nothing is modified and nothing
    // matches.
    EXPECT_FALSE(list.set(5, {"abc"}));
    EXPECT_FALSE(list.is_modified());
    EXPECT_FALSE(list.ismatch(5, "abc"));
    // A list that was never created has no categories.
    fbl_t empty;
    EXPECT_FALSE(empty.set(0, {"abc"}));
    EXPECT_TRUE(matches(empty, "abc").empty());
}

TEST(BloomList, LoadedLevelsRoundTripAndTakeNewWords)
{
    fbl_t source;
    ASSERT_TRUE(source.create({3, 50}));
    ASSERT_TRUE(source.set(0, {"a", "b"}));
    ASSERT_TRUE(source.set(1, {"b", "c", "d"}));

    fbl_t loaded;
    // Loading only the bytes and counts reproduces each level, so every query answers as on the
    // source.
    for (auto const& l : base_levels(source))
        loaded.add_loaded_level(l.elem_count, l.hash_count, l.data.data(), l.data.size());
    for (const char* w : {"a", "b", "c", "d", "e"})
        EXPECT_EQ(matches(source, w), matches(loaded, w)) << w;

    // The stored form has no capacities: new words stay in the base levels.
    ASSERT_TRUE(loaded.set(0, {"x1", "x2", "x3", "x4"}));
    EXPECT_EQ(0u, loaded.overflow_count(0));
    EXPECT_EQ((std::vector<uint64_t>{0}), matches(loaded, "x4"));
}

TEST(BloomList, LoadedLevelWithoutBitsMatchesNothing)
{
    fbl_t list;
    // A loaded level with no bytes still takes words into its count but never matches.
    list.add_loaded_level(5, 7, nullptr, 0);
    ASSERT_TRUE(list.set(0, {"abc"}));
    EXPECT_TRUE(matches(list, "abc").empty());
}

TEST(BloomList, CopyKeepsOverflowLevelsAndStartsUnmodified)
{
    fbl_t source;
    ASSERT_TRUE(source.create({1, 2}));
    ASSERT_TRUE(source.set(0, {"a", "b", "c"}));
    fbl_t copy;
    copy.copy_from(source);
    // The copy starts unmodified although its source was written.
    EXPECT_FALSE(copy.is_modified());
    EXPECT_EQ(source.overflow_count(0), copy.overflow_count(0));
    for (const char* w : {"a", "b", "c", "z"})
        EXPECT_EQ(matches(source, w), matches(copy, w)) << w;
    auto a = base_levels(source), b = base_levels(copy);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // The level bytes and element counts are copied exactly.
        EXPECT_EQ(a[i].data, b[i].data);
        EXPECT_EQ(a[i].elem_count, b[i].elem_count);
    }
    // The copy keeps the capacities: it spills like its source.
    ASSERT_TRUE(copy.set(1, {"p", "q", "r"}));
    EXPECT_EQ(1u, copy.overflow_count(1));
}

TEST(BloomList, ClearEmptiesAndRecreatesBaseLevels)
{
    fbl_t list;
    ASSERT_TRUE(list.create({1, 1000}));
    ASSERT_TRUE(list.set(0, {"a", "b"}));
    // clear drops overflow levels and words but rebuilds the base levels at their capacity sizes,
    // 9472 bytes for capacity 1000.
    list.clear();
    EXPECT_FALSE(list.is_modified());
    EXPECT_EQ(0u, list.overflow_count(0));
    auto levels = base_levels(list);
    ASSERT_EQ(2u, levels.size());
    EXPECT_EQ(9472u, levels[1].bytes);
    EXPECT_TRUE(matches(list, "a").empty());
}

// Two writers on separate categories run next to a reader that queries and resets the modified
// flag, and next to a copier; afterwards every sampled word must still be found.
TEST(BloomList, ConcurrentWritersReadersAndCopies)
{
    fbl_t list;
    ASSERT_TRUE(list.create({300, 300}));
    std::atomic<bool> writing{true};
    auto writer = [&](uint64_t catid) {
        for (int i = 0; i < 1000; ++i)
            list.set(catid, {std::to_string(catid) + "/" + std::to_string(i)});
    };
    std::thread a(writer, 0), b(writer, 1);
    std::thread reader([&] {
        while (writing) {
            std::vector<uint64_t> cats;
            list.ismatch(cats, "0/10");
            list.reset_modified();
        }
    });
    std::thread copier([&] {
        while (writing) {
            fbl_t copy;
            copy.copy_from(list);
            base_levels(copy);
        }
    });
    a.join();
    b.join();
    writing = false;
    reader.join();
    copier.join();
    for (int i = 0; i < 1000; i += 97) {
        EXPECT_TRUE(list.ismatch(0, "0/" + std::to_string(i)));
        EXPECT_TRUE(list.ismatch(1, "1/" + std::to_string(i)));
    }
    // 1000 words into a capacity of 300 must have opened at least one overflow level.
    EXPECT_GE(list.overflow_count(0), 1u);
}

}  // namespace
