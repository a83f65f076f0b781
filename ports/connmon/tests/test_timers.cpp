// The timer service: one-shot timers delivered through the completion port, ids handed out in
// order, and a service that stops for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "ports/connmon/fwtimer.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/tests/PortDrain.h"

namespace {

struct Count : IBaseExec {
    explicit Count(std::atomic<int>& counter) : counter(counter) {}
    void Execute() override { ++counter; }
    std::atomic<int>& counter;
};

boost::shared_ptr<IBaseExec> counting(std::atomic<int>& counter) { return boost::shared_ptr<IBaseExec>(new Count(counter)); }

TEST(Timers, ZeroDelayFiresOnTheNextRound)
{
    CTimerManager timers;
    std::atomic<int> fired{0};
    uint64_t armedAt = platform::monotonicMs();
    ASSERT_NE(timers.StartTime(counting(fired), 0), 0u);
    uint64_t deadline = armedAt + 2000;
    while (fired == 0 && platform::monotonicMs() < deadline)
        drainPort(50);
    EXPECT_EQ(fired, 1);
    EXPECT_LT(platform::monotonicMs() - armedAt, 400u);
    EXPECT_EQ(timers.armed(), 0u);  // one-shot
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
    uint64_t before = platform::monotonicMs();
    timers.Stop();  // the thread wakes on its quit event
    EXPECT_LT(platform::monotonicMs() - before, 100u);
    EXPECT_TRUE(timers.stopped());
    EXPECT_EQ(timers.StartTime(counting(fired), 0), 0u);
}

}  // namespace
