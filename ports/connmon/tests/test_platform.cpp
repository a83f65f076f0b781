// The platform layer's events, the connect-notify socket and threads.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Common/tests/ScratchFolder.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/platform/Event.h"
#include "ports/connmon/platform/NotifySocket.h"
#include "ports/connmon/platform/OsThread.h"

using namespace platform;

namespace {

TEST(Events, WaitAnyTakesTheLowestSignalledIndex)
{
    // The first event is the manual-reset one, as the checks below show; all three start
    // unsignalled.
    Event manual(true, false), automatic(false, false), other(false, false);
    Waitable* all[] = {&manual, &automatic, &other};
    other.set();
    automatic.set();
    EXPECT_EQ(waitAny(all, 3, 0), 1);  // its signal taken
    // Each wait takes the lowest signalled automatic event, so this second call finds only other
    // still set.
    EXPECT_EQ(waitAny(all, 3, 0), 2);
    EXPECT_EQ(waitAny(all, 3, 0), kWaitTimeout);
    manual.set();
    EXPECT_EQ(waitAny(all, 3, 0), 0);
    EXPECT_EQ(waitAny(all, 3, 0), 0);  // a manual-reset event stays signalled
    manual.reset();
    uint64_t before = monotonicMs();
    // With nothing signalled, a 60 ms wait times out. The elapsed-time check allows 5 ms below the
    // timeout.
    EXPECT_EQ(waitAny(all, 3, 60), kWaitTimeout);
    EXPECT_GE(monotonicMs() - before, 55u);
}

TEST(Events, AnotherThreadWakesTheWait)
{
    Event event(false, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.set();
    });
    // An infinite wait ends when the other thread sets the event about 20 ms later, and returns
    // index 0.
    EXPECT_EQ(event.wait(kInfinite), 0);
    setter.join();
    // The wait above took the automatic event's signal, so it is unsignalled again.
    EXPECT_EQ(event.wait(0), kWaitTimeout);
}

TEST(NotifySocket, DatagramsWaitingTogetherAreOneSignal)
{
    ScratchFolder folder("notify");
    std::string path = folder.path("event");
    int error = 0;
    auto notify = NotifySocket::create(path, error);
    ASSERT_TRUE(notify) << error;
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    // The socket file is created readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(NotifySocket::signal(path), 0);
    Waitable* waited = notify.get();
    // Five signals sent before any wait are taken by this one wait, so the next zero-timeout wait
    // times out.
    EXPECT_EQ(waitAny(&waited, 1, 1000), 0);
    EXPECT_EQ(waitAny(&waited, 1, 0), kWaitTimeout);
    notify.reset();
    EXPECT_NE(::lstat(path.c_str(), &info), 0);  // its socket file goes with it
}

TEST(NotifySocket, ReplacesALeftoverSocketButNoOtherFile)
{
    ScratchFolder folder("notify");
    std::string path = folder.path("event");
    int error = 0;
    auto first = NotifySocket::create(path, error);
    ASSERT_TRUE(first);
    auto second = NotifySocket::create(path, error);  // the first one's file is left over
    ASSERT_TRUE(second);
    ASSERT_EQ(NotifySocket::signal(path), 0);
    Waitable* waited = second.get();
    EXPECT_EQ(waitAny(&waited, 1, 1000), 0);
    first.reset();  // not its file any more: the second's stays
    EXPECT_EQ(NotifySocket::signal(path), 0);

    std::string plain = folder.write("plain", "keep");
    // A path that holds an ordinary file is refused, and that file's contents are kept.
    EXPECT_FALSE(NotifySocket::create(plain, error));
    EXPECT_EQ(folder.read("plain"), "keep");
    EXPECT_FALSE(NotifySocket::create(folder.path("no/such/folder/event"), error));
    // A 200-character path fails, and error is set to ENAMETOOLONG.
    EXPECT_FALSE(NotifySocket::create(std::string(200, 'x'), error));
    EXPECT_EQ(error, ENAMETOOLONG);
}

// Thread routine that bumps the shared atomic counter, so the test can count how many times it
// ran.
unsigned countUp(void* counter)
{
    ++*static_cast<std::atomic<int>*>(counter);
    return 0;
}

TEST(OsThread, StartsOnResumeOnceAndIsWaitedFor)
{
    std::atomic<int> runs{0};
    {
        OsThread thread(&countUp, &runs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(runs, 0);  // created suspended
        // Before the first resume, a zero-timeout wait for the thread's death already returns
        // true.
        EXPECT_TRUE(thread.waitForDeath(0));
        thread.setTimeCritical();  // permitted or not, the routine runs
        ASSERT_TRUE(thread.resume());
        // A second resume still reports success but does not run the routine again, so runs ends
        // at 1.
        EXPECT_TRUE(thread.resume());
        EXPECT_TRUE(thread.waitForDeath(5000));
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
