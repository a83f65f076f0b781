// The library's own thread gives back what was dropped as soon as it is queued, with no call
// working the reaper: what a job held when its caller was killed does not wait for later calls.
// It runs while an instance is loaded or anything waits, and ends once neither holds.
#include "nif/wordform/src/category_registry.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/reaper.h"
#include "nif/wordform/tests/reaper_fixture.h"

#include "Common/tests/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace wordform {
namespace {

using namespace fixture;

bool nothing_waits() { return reaper::instance().idle() && reaper::instance().queuedBytes() == 0; }

// No instance loaded and nothing waiting: the thread has ended.
bool thread_ended() { return nothing_waits() && !reaper_thread::instance().running(); }

TEST(ReaperThread, WhatAnEndedJobHeldIsGivenBackWithoutAnyCall)
{
    reaper_thread::User instance("wordform_reaper");
    const std::vector<unsigned char> bytes(32 * mib, 7);
    const size_t before = resident_bytes();
    const size_t written = 2 * large_dict_bytes + 30 * mib;
    size_t held = 0;
    {
        // A load whose caller died once most of its bytes were gathered (a piece is 256 KiB), and
        // dictionaries let go.
        memory_source source(bytes.data(), bytes.size());
        dict_load load(bytes.size());
        work_budget budget = work_budget::every(120);
        ASSERT_EQ(dict_load::state::running, load.step(source, budget));
        category_registry registry;
        registry.replace(guid(1), record_of(large_dict()));
        registry.replace(guid(2), record_of(large_dict()));
        held = resident_bytes();
        ASSERT_GE(held, before + written * 9 / 10);
    }
    EXPECT_TRUE(eventually(nothing_waits));
    EXPECT_LE(resident_bytes() + written * 8 / 10, held);
}

TEST(ReaperThread, RunsWhileAnInstanceIsLoadedOrAnythingWaits)
{
    {
        reaper_thread::User first("wordform_reaper");
        EXPECT_TRUE(reaper_thread::instance().running());
        {
            reaper_thread::User second("wordform_reaper");  // a newer instance beside it
        }
        large_dict().reset();
        EXPECT_TRUE(eventually(nothing_waits));
        EXPECT_TRUE(reaper_thread::instance().running());
    }
    EXPECT_TRUE(eventually(thread_ended));

    // A job of an unloaded instance drops what it held: the thread gives it back, then ends.
    const unsigned starts = reaper_thread::instance().starts();
    large_dict().reset();
    EXPECT_TRUE(eventually(thread_ended));
    EXPECT_EQ(starts + 1, reaper_thread::instance().starts());

    reaper_thread::User reloaded("wordform_reaper");
    EXPECT_TRUE(reaper_thread::instance().running());
}

// Jobs on many threads drop dictionaries and work the reaper in their slices while the thread
// works it too: each dictionary is given back once, and nothing is left waiting.
TEST(ReaperThread, DropsAndSlicesOnManyThreadsBesideIt)
{
    reaper_thread::User instance("wordform_reaper");
    category_registry registry;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                work_budget budget = work_budget::every(2);
                reap(budget);
                dropped_within(4 * mib, budget);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 200; ++i) {
                std::shared_ptr<dict_t> d = new_dict();
                d->lvl.emplace_back(1, 2 * mib);
                d->lvl[0].data()[i] = 1;
                registry.replace(guid(t), record_of(std::move(d)));
                if (i % 50 == 0)
                    registry.clear();
            }
        });
    for (size_t t = 2; t < threads.size(); ++t)
        threads[t].join();
    stop = true;
    threads[0].join();
    threads[1].join();
    registry.clear();
    EXPECT_TRUE(eventually(nothing_waits));
}

}  // namespace
}  // namespace wordform
