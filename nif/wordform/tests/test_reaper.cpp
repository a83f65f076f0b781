// Dropped dictionaries and the rest of what the library lets go: given back a piece at a time by
// the reaper, each piece within what one question to the budget allows, and only once the last
// owner has let go.
#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/dict_build.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/phrase_store.h"
#include "nif/wordform/src/reaper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace wordform {
namespace {

constexpr size_t mib = size_t(1) << 20;

// Resident bytes of the process.
size_t resident_bytes()
{
    unsigned long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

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

category_registry::record_ptr record_of(std::shared_ptr<dict_t> dict)
{
    auto r = std::make_shared<PortCategory>();
    r->dict = std::move(dict);
    return r;
}

guid_t guid(uint32_t n)
{
    guid_t g;
    g.Data1 = n;
    return g;
}

// A dictionary whose every part is large and written: its levels, thresholds and version.
std::shared_ptr<dict_t> large_dict()
{
    std::shared_ptr<dict_t> d = new_dict();
    for (int i = 0; i < 3; ++i) {
        d->lvl.emplace_back(i, 4 * mib);
        std::memset(d->lvl.back().data(), 0xFF, 4 * mib);
    }
    for (int i = 0; i < 100; ++i)
        d->lvl.emplace_back(i, 64);
    d->tresh_hold.assign(mib, 7);
    d->ver.assign(2 * mib, 'v');
    return d;
}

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
