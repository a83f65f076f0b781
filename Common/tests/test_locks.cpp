/*
 * Checks reentrant locking of CCriticalSection, the RAII lockers around it, and TimeSpan's unit
 * conversions and infinity arithmetic. Section state is probed from a second thread, since the
 * owning thread would succeed through reentry; the try-lock test orders its two threads with
 * promises.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Common/threads/CoreException.h"
#include "Common/threads/CriticalSection.h"
#include "Common/threads/TimeSpan.h"

using core::time::TimeSpan;

namespace {

// Whether another thread can get into the section right now.
bool otherThreadEnters(CCriticalSection& cs)
{
    // launch::async forces a new thread. The probe leaves at once when it gets in, so it never
    // holds the section after returning.
    return std::async(std::launch::async,
                      [&cs] {
                          bool entered = cs.tryEnter();
                          if (entered)
                              cs.leave();
                          return entered;
                      })
        .get();
}

}  // namespace

TEST(CriticalSection, OwnerReentersAndMustLeaveAsOften)
{
    CCriticalSection cs;
    // Entered twice by the same thread, the section needs two leaves before another thread can get
    // in.
    cs.enter();
    ASSERT_TRUE(cs.tryEnter());
    cs.leave();
    EXPECT_FALSE(otherThreadEnters(cs));
    cs.leave();
    EXPECT_TRUE(otherThreadEnters(cs));
}

TEST(CriticalSection, CritSecLockUnlockedTwiceLeavesOnce)
{
    CCriticalSection cs;
    cs.enter();
    {
        CCritSecLock lock(cs);
        lock.unlock();
        // The second unlock does nothing, and the lock's destructor does not leave again, so the
        // outer enter keeps the section held.
        lock.unlock();
        EXPECT_FALSE(otherThreadEnters(cs));  // the outer enter still holds it
    }
    EXPECT_FALSE(otherThreadEnters(cs));
    cs.leave();
    EXPECT_TRUE(otherThreadEnters(cs));
}

TEST(CriticalSection, TryLockerThrowsWhenAnotherThreadHolds)
{
    TryCriticalSection cs;
    std::promise<void> held, release;
    // The promises make the holder own the section before the main thread tries, and keep it owned
    // until release.
    std::thread holder([&] {
        CCriticalSection::Locker lock(cs);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    try {
        TryCriticalSection::TryLocker lock(cs);
        FAIL() << "entered a section held by another thread";
    } catch (const core::TryMutexException& e) {
        // The thrown exception reports its name as core::BasicException and an empty message.
        EXPECT_STREQ("core::BasicException", e.name());
        EXPECT_STREQ("", e.what());
    }
    release.set_value();
    holder.join();

    cs.enter();
    // Once the holder is gone, the owning thread's TryLocker succeeds by reentry, and leaving once
    // frees it.
    EXPECT_NO_THROW(TryCriticalSection::TryLocker again(cs));
    cs.leave();
    EXPECT_TRUE(otherThreadEnters(cs));
}

TEST(TimeSpan, UnitConversions)
{
    // The arguments are seconds, milliseconds and microseconds; 1500 ms truncates to 1 second.
    EXPECT_EQ(20000u, TimeSpan(20, 0, 0, false).getMilliSeconds());
    EXPECT_EQ(1u, TimeSpan(0, 1500, 0, false).getSeconds());
    EXPECT_EQ(1001001u, TimeSpan(1, 1, 1).getMicroSeconds());

    TimeSpan span;
    span.setHour(1);
    EXPECT_EQ(3600000000ULL, span.getMicroSeconds());
    EXPECT_EQ(1, span.getHour());
    span.setMinute(90);
    EXPECT_EQ(1, span.getHour());
    EXPECT_EQ(90, span.getMinute());
    // Far beyond 32 bits of microseconds.
    span.setTimeSpan(1000, 0, 0, 0, 0);
    EXPECT_EQ(3600000000000ULL, span.getMicroSeconds());
    span.addMilliSeconds(5).addMicroSeconds(7);
    EXPECT_EQ(3600000005007ULL, span.getMicroSeconds());
}

TEST(TimeSpan, InfinityComparesAndSubtracts)
{
    const TimeSpan& inf = TimeSpan::_INFINITY_;
    // Any infinite span equals infinity whatever its amount, and compares greater than every
    // finite one.
    EXPECT_TRUE(inf == TimeSpan(5, 0, 0, true));
    EXPECT_TRUE(inf != TimeSpan::ZERO);
    EXPECT_TRUE(TimeSpan::ZERO < inf);
    EXPECT_FALSE(inf < inf);
    EXPECT_TRUE(inf > TimeSpan(100, 0, 0));

    // A subtraction that would go negative yields infinity with zero microseconds rather than
    // wrapping.
    TimeSpan negative = TimeSpan(1, 0, 0, false) - TimeSpan(2, 0, 0, false);
    EXPECT_TRUE(negative.isInfinity());
    EXPECT_EQ(0u, negative.getMicroSeconds());
    TimeSpan positive = TimeSpan(2, 0, 0, false) - TimeSpan(1, 0, 0, false);
    EXPECT_FALSE(positive.isInfinity());
    EXPECT_EQ(1u, positive.getSeconds());
    EXPECT_TRUE((TimeSpan(2, 0, 0, true) - TimeSpan(1, 0, 0)).isInfinity());

    TimeSpan finite(1, 0, 0);
    // Adding infinity to a finite span leaves it finite; setSeconds clears an infinity flag set
    // before it.
    finite.addTimeSpan(inf);
    EXPECT_FALSE(finite.isInfinity());
    finite.setInfinity(true);
    EXPECT_TRUE(finite.isInfinity());
    finite.setSeconds(3);
    EXPECT_FALSE(finite.isInfinity());
}
