// The timer service: one-shot timers delivered through the completion port, ids handed out in
// order, and a service that stops for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ports/connmon/fwtimer.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/tests/PortDrain.h"

namespace {

struct Count : IBaseExec {
    explicit Count(std::atomic<int>& counter) : counter(counter) {}
    void Execute() override { ++counter; }
    std::atomic<int>& counter;
};

boost::shared_ptr<IBaseExec> counting(std::atomic<int>& counter)
{
    return boost::shared_ptr<IBaseExec>(new Count(counter));
}

// Counted in the service's rounds, not in time: the round after the arming fires the timer.
// (How long that takes: bench_connmon, BM_TimerZeroDelay.)
TEST(Timers, ZeroDelayFiresOnTheNextRound)
{
    CTimerManager timers;
    std::atomic<int> fired{0};
    ASSERT_NE(timers.StartTime(counting(fired), 0), 0u);
    uint64_t armedIn = timers.rounds();
    uint64_t deadline = platform::monotonicMs() + 60000;
    while (timers.rounds() <= armedIn && platform::monotonicMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timers.armed(), 0u);  // fired in that round, and one-shot
    while (fired == 0 && platform::monotonicMs() < deadline)
        drainPort(50);
    EXPECT_EQ(fired, 1);
}

TEST(Timers, IdsInOrderAndFreedIdsQueueBehind)
{
    CTimerManager timers;
    std::atomic<int> fired{0};
    EXPECT_EQ(timers.StartTime(counting(fired), 60000), 1u);
    EXPECT_EQ(timers.StartTime(counting(fired), 60000), 2u);
    EXPECT_EQ(timers.StartTime(counting(fired), 60000), 3u);
    EXPECT_TRUE(timers.StopTimer(2));
    EXPECT_FALSE(timers.StopTimer(2));
    EXPECT_FALSE(timers.StopTimer(0));
    EXPECT_FALSE(timers.StopTimer(77));
    EXPECT_EQ(timers.StartTime(counting(fired), 60000), 4u);  // 2 waits behind 4 ... 9999
}

TEST(Timers, AllIdsInUseGiveZeroUntilOneIsFree)
{
    CTimerManager timers;
    std::atomic<int> fired{0};
    auto message = counting(fired);
    for (uint64_t id = 1; id < CTimerManager::MAX_TIMERS; ++id)
        ASSERT_EQ(timers.StartTime(message, 60000), id);
    EXPECT_EQ(timers.StartTime(message, 60000), 0u);
    ASSERT_TRUE(timers.StopTimer(17));
    EXPECT_EQ(timers.StartTime(message, 60000), 17u);
}

TEST(Timers, StoppedTimerNeverFiresAndAStoppedServiceArmsNothing)
{
    CTimerManager timers;
    std::atomic<int> fired{0};
    uint64_t id = timers.StartTime(counting(fired), 0);
    ASSERT_TRUE(timers.StopTimer(id));
    drainPort(300);
    EXPECT_EQ(fired, 0);
    // The thread ends within the round it was in and never looks at the timers again. (How
    // soon its quit event wakes it: bench_connmon, BM_TimerServiceStop.)
    uint64_t before = timers.rounds();
    timers.Stop();
    uint64_t afterStop = timers.rounds();
    EXPECT_LE(afterStop, before + 1);
    drainPort(2 * CTimerManager::kRoundMs);
    EXPECT_EQ(timers.rounds(), afterStop);
    EXPECT_TRUE(timers.stopped());
    EXPECT_EQ(timers.StartTime(counting(fired), 0), 0u);
}

}  // namespace
