// Lists worked on in steps: probes that stop and go on, overflow levels found without a walk,
// the bounds on a list's bytes and on a category's overflow levels with the work they leave,
// pinned readers and waiting writers, and lists given back a piece at a time, without leaving
// the heap a backlog of small freed chunks.
#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_memory.h"
#include "nif/bloomset/src/reaper.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint64_t> probe_in_steps(fbl_t const& list, std::string const& url, int& steps)
{
    const uint64_t hash = get_hash(url);
    fbl_t::probe_cursor at;
    std::vector<uint64_t> cats;
    bool pinned = false;
    bool done = false;
    for (steps = 0; !done; ++steps)
        list.as_reader(pinned, [&] {
            done = list.probe_held(hash, at, cats, [] { return false; });
            return done;
        });
    EXPECT_FALSE(pinned);
    return cats;
}

// Sixty categories, some spilling into overflow levels, so matches come from both kinds.
void fill(fbl_t& list)
{
    ASSERT_TRUE(list.create(std::vector<uint64_t>(60, 2)));
    for (uint64_t c = 0; c < 60; c += 7) {
        std::vector<std::string> words;
        for (int i = 0; i < 9; ++i)
            words.push_back("w" + std::to_string(i % (4 + c)));
        ASSERT_TRUE(list.set(c, words));
    }
}

TEST(ListSteps, AProbeInStepsAnswersAsOneCall)
{
    fbl_t list;
    fill(list);
    ASSERT_GT(list.overflow_count(0), 0u);
    for (int i = 0; i < 8; ++i) {
        std::string url = "w" + std::to_string(i);
        std::vector<uint64_t> whole;
        list.ismatch(whole, url);
        int steps = 0;
        EXPECT_EQ(whole, probe_in_steps(list, url, steps)) << url;
        EXPECT_GT(steps, 3) << "a few levels per step";
    }
}

// A small category taking many words keeps where its first level with room is: every level
// but the last is full, and words keep going into the last one.
TEST(ListSteps, OverflowLevelsFillInOrder)
{
    fbl_t list;
    ASSERT_TRUE(list.create({10}));
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i)
        words.push_back(std::to_string(i));
    ASSERT_TRUE(list.set(0, words));
    bool pinned = false;
    std::vector<uint64_t> counts;
    list.as_reader(pinned, [&] {
        for (auto const& level : list.overflow_held(0))
            counts.push_back(level->elem_count());
        return true;
    });
    ASSERT_GT(counts.size(), 100u);
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        ASSERT_EQ(10u, counts[i]) << "level " << i;
    EXPECT_GE(counts.back(), 1u);
    std::vector<uint64_t> cats;
    EXPECT_TRUE(list.ismatch(cats, "19999"));
}

TEST(ListSteps, OverflowLevelsStopAtTheListBound)
{
    fbl_t list;
    ASSERT_TRUE(list.create({1}, bloomset::largest_level_bytes, 30));  // one level of 9 bytes
    EXPECT_FALSE(list.create({1, 1, 1, 1}, bloomset::largest_level_bytes, 30));
    EXPECT_FALSE(list.set(0, {"a", "b", "c", "d", "e"}, {30}));
    EXPECT_EQ(2u, list.overflow_count(0)) << "9 + 9 + 9 bytes fit, a fourth level does not";
    EXPECT_EQ(27u, list.level_bytes());
    std::vector<uint64_t> cats;
    EXPECT_TRUE(list.ismatch(cats, "c")) << "words before the bound stay";
}

std::vector<uint64_t> overflow_elem_counts(fbl_t const& list, size_t category)
{
    bool pinned = false;
    std::vector<uint64_t> counts;
    list.as_reader(pinned, [&] {
        for (auto const& level : list.overflow_held(category))
            counts.push_back(level->elem_count());
        return true;
    });
    return counts;
}

// A category stops at its bound of overflow levels as a list stops at its bytes: the word that
// needs one level more is refused, the words before it stay, and the other categories and a
// copy go on as before.
TEST(ListSteps, OverflowLevelsStopAtTheCategoryBound)
{
    for (uint64_t bound : {0, 1, 5}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        fbl_t list;
        ASSERT_TRUE(list.create({10, 10}));
        fbl_t::bounds const limits{fbl_t::unlimited, bound};
        std::vector<std::string> kept;
        std::string refused;
        for (int i = 0; refused.empty() && i < 10000; ++i) {
            std::string w = "w" + std::to_string(i);
            if (list.set(0, {w}, limits))
                kept.push_back(w);
            else
                refused = w;
        }
        ASSERT_FALSE(refused.empty());
        EXPECT_EQ(bound, list.overflow_count(0));
        EXPECT_EQ(std::vector<uint64_t>(bound, 10), overflow_elem_counts(list, 0))
            << "every level full";
        for (auto const& w : kept)
            ASSERT_TRUE(list.ismatch(0, w)) << w;
        EXPECT_FALSE(list.ismatch(0, refused));
        EXPECT_FALSE(list.set(0, {refused}, limits)) << "refused again";
        EXPECT_TRUE(list.set(1, {"other"}, limits)) << "the bound is per category";

        fbl_t copy;
        copy.copy_from(list);
        EXPECT_EQ(bound, copy.overflow_count(0));
        EXPECT_FALSE(copy.set(0, {refused}, limits));
        EXPECT_TRUE(copy.set(0, {refused})) << "without the bound it spills once more";
        EXPECT_EQ(bound + 1, copy.overflow_count(0));
    }
}

// A category of capacity 10 given 100,000 words one at a time: each word and each query
// probes at most its base level and the bound's overflow levels, however many came before.
TEST(ListSteps, ProbesPerWordAndQueryStayWithinTheBound)
{
    constexpr uint64_t bound = 64;
    fbl_t list;
    ASSERT_TRUE(list.create({10, 10}));
    fbl_t::bounds const limits{fbl_t::unlimited, bound};
    uint64_t most = 0;
    int refused = 0;
    for (int i = 0; i < 100000; ++i) {
        uint64_t const before = list.level_probes();
        refused += !list.set(0, {std::to_string(i)}, limits);
        most = std::max(most, list.level_probes() - before);
    }
    EXPECT_EQ(bound, list.overflow_count(0));
    EXPECT_GT(refused, 90000) << "a full category refuses every word it does not report";
    EXPECT_EQ(1 + bound, most) << "the base level and every overflow level, no more";
    for (int i = 0; i < 1000; ++i) {
        uint64_t const before = list.level_probes();
        std::vector<uint64_t> cats;
        list.ismatch(cats, "q" + std::to_string(i));
        ASSERT_EQ(2 + bound, list.level_probes() - before) << "two base levels and one chain";
    }
}

TEST(ListSteps, PinnedReadersHoldWritersBackAndNewReadersWaitForWriters)
{
    fbl_t list;
    ASSERT_TRUE(list.create({10}));
    bool pinned = false;
    EXPECT_TRUE(list.as_reader(pinned, [] { return false; }));  // a reader in the middle
    EXPECT_TRUE(pinned);
    bool waiting = false;
    bool wrote = false;
    EXPECT_FALSE(list.as_writer(waiting, [&] { wrote = true; }));
    EXPECT_TRUE(waiting);
    bool other = false;
    EXPECT_FALSE(list.as_reader(other, [] { return true; })) << "a writer waits: no new reader";
    EXPECT_TRUE(list.as_reader(pinned, [] { return true; }));  // the first reader ends
    EXPECT_FALSE(pinned);
    EXPECT_TRUE(list.as_writer(waiting, [&] { wrote = true; }));
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(waiting);
    EXPECT_TRUE(list.as_reader(other, [] { return true; }));
    // A reader whose caller went away lets writers on.
    EXPECT_TRUE(list.as_reader(pinned, [] { return false; }));
    list.unpin(pinned);
    EXPECT_TRUE(list.as_writer(waiting, [] {}));
}

TEST(ListSteps, LargeLevelsAreGivenBackInPieces)
{
    bloomset::level_memory memory(3 << 20);
    std::memset(memory.data(), 1, memory.size());
    int pieces = 0;
    while (!memory.release_some(1 << 20))
        ++pieces;
    EXPECT_EQ(2, pieces);

    fbl_t list;
    ASSERT_TRUE(list.create({1000000, 1000000, 5}));  // two levels of 9.25 MiB
    int steps = 1;
    while (!list.release_some(bloomset::reaper::piece_bytes))
        ++steps;
    EXPECT_GT(steps, 60);
    EXPECT_EQ(0u, list.level_bytes());
}

// glibc keeps freed chunks of up to 160 bytes unmerged in fast bins and merges all of an arena's
// at once at its next large allocation or free: the levels of a dropped list must not end there,
// or a list of a million small levels holds some later call's step for tens of milliseconds.
TEST(ListSteps, FreedSmallLevelsLeaveNoFastBinChunks)
{
#ifdef __GLIBC__
    std::vector<fbl_t::level_ptr> levels;
    for (int i = 0; i < 100000; ++i)
        levels.push_back(bloomset_dict_bloom_field_t::make(i, 9));
    levels.front()->insert("abc");
    EXPECT_TRUE(levels.front()->is_contain("abc"));
    EXPECT_FALSE(levels.back()->is_contain("abc"));
    const size_t before = mallinfo2().fsmblks;
    while (!levels.empty())
        levels.pop_back();
    EXPECT_LT(mallinfo2().fsmblks, before + 64 * 1024);
#else
    GTEST_SKIP() << "glibc's fast bins only";
#endif
}

TEST(ListSteps, TheReaperFreesSmallListsAtOnceAndLargeOnesInSteps)
{
    bloomset::reaper& reaper = bloomset::reaper::instance();
    ASSERT_TRUE(reaper.idle());
    {
        std::shared_ptr<fbl_t> small = bloomset::new_list();
        ASSERT_TRUE(small->create({10, 10}));
    }
    EXPECT_TRUE(reaper.idle());
    {
        std::shared_ptr<fbl_t> large = bloomset::new_list();
        ASSERT_TRUE(large->create({1000000}));
    }
    EXPECT_FALSE(reaper.idle());
    int steps = 1;
    while (!reaper.work([] { return false; }))
        ++steps;
    EXPECT_GT(steps, 10);
    EXPECT_TRUE(reaper.idle());
}

}  // namespace
