// Dropped dictionaries and the rest of what the library lets go: given back a piece at a time by
// the reaper, each piece within what one question to the budget allows, and only once the last
// owner has let go.
#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/dict_build.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/phrase_store.h"
#include "nif/wordform/src/reaper.h"
#include "nif/wordform/tests/reaper_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace wordform {
namespace {

using namespace fixture;

// Reaps with a budget spent at every question until nothing waits; answers the steps it took.
size_t reap_in_steps()
{
    size_t steps = 0;
    for (;;) {
        work_budget every_question = work_budget::every(1);
        ++steps;
        if (reap(every_question))
            return steps;
    }
}

class Reaper : public ::testing::Test {
protected:
    void SetUp() override { reaper::instance().drain(); }
};

TEST_F(Reaper, ADroppedDictionaryIsGivenBackAPieceAtATime)
{
    category_registry registry;
    const size_t before = resident_bytes();
    registry.replace(guid(1), record_of(large_dict()));
    const size_t written = 3 * 4 * mib + 4 * mib + 2 * mib;
    ASSERT_GE(resident_bytes(), before + written * 9 / 10);
    registry.remove(guid(1));
    EXPECT_FALSE(reaper::instance().idle());
    const size_t at_drop = resident_bytes();
    EXPECT_GE(reap_in_steps(), written / reaper::piece_bytes);
    EXPECT_LE(resident_bytes() + written * 8 / 10, at_drop);
}

TEST_F(Reaper, AHeldDictionaryStaysUntilItsLastOwnerLetsGo)
{
    category_registry registry;
    std::shared_ptr<dict_t> d = large_dict();
    d->lvl[0].insert(u"cat", 3);
    registry.replace(guid(1), record_of(d));
    std::shared_ptr<const dict_t> scan = registry.find(guid(1))->dict;  // a scan still holds it
    d.reset();
    registry.clear();
    reap_in_steps();
    EXPECT_TRUE(scan->lvl[0].is_contain(fnv1a_64w(u"cat")));
    EXPECT_EQ(std::string(2 * mib, 'v'), scan->ver);
    scan.reset();
    EXPECT_FALSE(reaper::instance().idle());
    EXPECT_GT(reap_in_steps(), 1u);
}

TEST_F(Reaper, SmallDictionariesAreFreedAtOnce)
{
    std::shared_ptr<dict_t> d = new_dict();
    d->lvl.emplace_back(1, 512);
    d->tresh_hold = {1, 2, 3};
    d.reset();
    EXPECT_TRUE(reaper::instance().idle());
}

TEST_F(Reaper, ManyRecordsAreLetGoAFewAtATime)
{
    category_registry registry;
    for (uint32_t i = 0; i < 10000; ++i) {
        std::shared_ptr<dict_t> d = new_dict();
        d->lvl.emplace_back(1, 64);
        registry.replace(guid(i), record_of(std::move(d)));
    }
    registry.clear();
    EXPECT_EQ(nullptr, registry.find(guid(5)));
    EXPECT_GE(reap_in_steps(), 10000u / 16);
}

TEST_F(Reaper, UnfinishedBuildsAndLoadsLeaveTheirMemoryToTheReaper)
{
    {
        dict_build build(1, UINT64_MAX);
        for (int32_t w = 1; w <= 4; ++w)
            build.add("!cat !dog", 9, w);
        work_budget every_question = work_budget::every(1);
        ASSERT_EQ(dict_build::state::running, build.step(every_question));  // some levels made
    }
    EXPECT_FALSE(reaper::instance().idle());
    EXPECT_GT(reap_in_steps(), 1u);

    {
        phrase_store words;
        const std::u16string phrase(100000, u'a');
        for (int i = 0; i < 40; ++i)  // 8 MB in blocks of 1 MiB
            words.append(1, phrase);
    }
    EXPECT_FALSE(reaper::instance().idle());
    EXPECT_GT(reap_in_steps(), 1u);

    const std::vector<unsigned char> bytes(4 * mib, 7);
    {
        memory_source source(bytes.data(), bytes.size());
        dict_load load(bytes.size());
        work_budget budget = work_budget::every(3);
        ASSERT_EQ(dict_load::state::running, load.step(source, budget));  // some bytes gathered
    }
    EXPECT_FALSE(reaper::instance().idle());
    EXPECT_GT(reap_in_steps(), 1u);
}

TEST_F(Reaper, WhatWaitsIsCountedUntilItIsGivenBack)
{
    large_dict().reset();
    EXPECT_GE(reaper::instance().queuedBytes(), large_dict_bytes);
    EXPECT_LE(reaper::instance().queuedBytes(), large_dict_bytes + mib);
    std::vector<unsigned char> bytes(8 * mib, 1);
    give_back(std::move(bytes));
    EXPECT_GE(reaper::instance().queuedBytes(), large_dict_bytes + 8 * mib);
    reap_in_steps();
    EXPECT_EQ(0u, reaper::instance().queuedBytes());
    std::shared_ptr<dict_t> small = new_dict();
    small->lvl.emplace_back(1, 512);
    small.reset();  // freed at once, never counted
    EXPECT_EQ(0u, reaper::instance().queuedBytes());
}

// While more than a job's bound waits, its slices give back what waits, as little as brings the
// queue within the bound; within it, a slice gives back nothing before its own work.
TEST_F(Reaper, AJobGoesOnOnceWhatWaitsIsWithinItsBound)
{
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned char> bytes(16 * mib, 1);
        give_back(std::move(bytes));
    }
    const size_t bound = 20 * mib;
    size_t slices = 1;
    for (;; ++slices) {
        work_budget budget = work_budget::every(4);
        const bool within = dropped_within(bound, budget);
        EXPECT_EQ(within, reaper::instance().queuedBytes() <= bound);
        if (within)
            break;
    }
    EXPECT_GT(slices, 1u);
    EXPECT_EQ(16 * mib, reaper::instance().queuedBytes());
    work_budget budget = work_budget::every(1);
    EXPECT_TRUE(dropped_within(16 * mib, budget));
    EXPECT_EQ(16 * mib, reaper::instance().queuedBytes());
}

// Scans take dictionaries and let them go on their threads while others replace, clear and reap:
// every dictionary is given back once, by whichever thread is last.
TEST_F(Reaper, OwnersOnManyThreadsLetGoWhileOthersReap)
{
    category_registry registry;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                category_registry::record_ptr held = registry.find(guid(1));
                if (held) {
                    EXPECT_EQ(2 * mib, held->dict->lvl[0].byte_count());
                }
            }
        });
    threads.emplace_back([&] {
        while (!stop) {
            work_budget budget = work_budget::every(2);
            reap(budget);
        }
    });
    for (int i = 0; i < 300; ++i) {
        std::shared_ptr<dict_t> d = new_dict();
        d->lvl.emplace_back(1, 2 * mib);
        d->lvl[0].data()[i] = 1;
        registry.replace(guid(1), record_of(std::move(d)));
        if (i % 50 == 0)
            registry.clear();
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    registry.clear();
    reaper::instance().drain();
    EXPECT_TRUE(reaper::instance().idle());
}

}  // namespace
}  // namespace wordform
