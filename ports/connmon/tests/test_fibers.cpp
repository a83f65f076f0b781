// Fibers on Boost.Context and the fiber operations: a worker that takes the completion port's
// packets, message handlers that suspend themselves (lckDelay) while others run, and the idle
// fiber list.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/FiberOps.h"
#include "ports/connmon/runtime/FiberWorker.h"
#include "ports/connmon/runtime/platform/Fiber.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

namespace {

// Runs `body` on a thread of its own, so that fiber lists and conversions stay there.
template <class F>
void onOwnThread(F body)
{
    // The thread is joined before returning, so each test waits for its body to finish. A failed
    // ASSERT inside the lambda ends only the lambda.
    std::thread thread(body);
    thread.join();
}

// Filled by pingPong on its own fiber and read back by the test on the root fiber; each test
// clears it before use.
std::vector<std::string> g_steps;
// The thread's own fiber, which routines switch back to. Each test sets it by converting its
// thread before any other fiber runs.
platform::Fiber* g_root = nullptr;

// Logs "a" and hands control back to the root. The next switch to this fiber resumes it here: it
// logs "b" and returns, after which the fiber counts as ended.
void pingPong(void*)
{
    g_steps.push_back("a");
    platform::switchToFiber(g_root);
    g_steps.push_back("b");
}

TEST(Fibers, SwitchBackAndForthThenTheRoutineReturnsToTheFirstFiber)
{
    onOwnThread([] {
        // A thread that has never been converted reports no current fiber.
        EXPECT_EQ(platform::currentFiber(), nullptr);
        EXPECT_EQ(platform::createFiber(&pingPong, nullptr), nullptr);  // not a fiber yet
        int data = 0;
        // The pointer given at conversion is what fiberData returns for the new fiber.
        g_root = platform::convertThreadToFiber(&data);
        EXPECT_EQ(platform::fiberData(g_root), &data);
        // Converting a thread that is already a fiber returns the existing fiber instead of making
        // another.
        EXPECT_EQ(platform::convertThreadToFiber(nullptr), g_root);
        g_steps.clear();
        platform::Fiber* fiber = platform::createFiber(&pingPong, nullptr);
        ASSERT_NE(fiber, nullptr);
        // The first switch starts pingPong, which runs only until its own switch back, so control
        // returns here with just "a" logged.
        ASSERT_TRUE(platform::switchToFiber(fiber));
        EXPECT_EQ(g_steps, std::vector<std::string>{"a"});
        EXPECT_EQ(platform::currentFiber(), g_root);
        // This switch resumes pingPong after its switch. When the routine returns, control comes
        // back to this first fiber, the root.
        ASSERT_TRUE(platform::switchToFiber(fiber));
        EXPECT_EQ(g_steps, (std::vector<std::string>{"a", "b"}));
        EXPECT_FALSE(platform::switchToFiber(fiber));   // it has ended
        EXPECT_FALSE(platform::switchToFiber(g_root));  // the running one
        platform::deleteFiber(fiber);
    });
}

// Sets the flag from its destructor, so the test can see whether a suspended fiber's stack frames
// were unwound.
struct Unwound {
    bool* flag;
    ~Unwound() { *flag = true; }
};

// Parks with guard alive on this stack. The routine is never resumed, so only deleting the fiber
// can run guard's destructor.
void suspendHoldingAnObject(void* flag)
{
    Unwound guard{static_cast<bool*>(flag)};
    platform::switchToFiber(g_root);
}

TEST(Fibers, DeletingASuspendedFiberUnwindsItsStack)
{
    onOwnThread([] {
        g_root = platform::convertThreadToFiber(nullptr);
        bool unwound = false;
        platform::Fiber* fiber = platform::createFiber(&suspendHoldingAnObject, &unwound);
        ASSERT_TRUE(platform::switchToFiber(fiber));
        // The fiber is still suspended inside its routine, so guard has not been destroyed yet.
        EXPECT_FALSE(unwound);
        // Deleting the suspended fiber unwinds its stack, and guard's destructor runs before
        // deleteFiber returns.
        platform::deleteFiber(fiber);
        EXPECT_TRUE(unwound);
    });
}

TEST(FiberOperations, IdleFibersBeyondFiveAreFreed)
{
    onOwnThread([] {
        platform::Fiber* waiting = nullptr;
        EXPECT_FALSE(ContinueProcessing(waiting));  // the thread is no fiber
        ReleaseProcessing(waiting);                 // nothing held: nothing marked
        // On a thread that is not a fiber, fReleseFiber reports false.
        EXPECT_FALSE(fReleseFiber());
        boost::shared_ptr<CLongOperation> operation = NewObject<CLongOperation>();
        EXPECT_TRUE(FreeFiber().empty());  // its worker is not idle
        // Each of the seven new fibers goes onto the idle list, as the count of 7 below shows.
        for (int i = 0; i < 7; ++i)
            ASSERT_NE(operation->CreateNewFiber(), nullptr);
        EXPECT_EQ(FreeFiber().size(), 7u);
        // Trims the idle list down to five fibers; the other two of the seven are freed.
        DoReleaseProcessing();
        EXPECT_EQ(FreeFiber().size(), 5u);
    });
}

// Messages posted to the worker, with a log of what they did.
class Journal {
public:
    // Locked because handlers add steps on the worker's thread while the test reads them from its
    // own.
    void add(const std::string& step)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_steps.push_back(step);
    }
    // Returns a copy taken under the lock, so the caller can inspect it without holding the lock.
    std::vector<std::string> steps()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_steps;
    }
    // Polls every 5 ms for up to 5000 ms by the monotonic clock and reports whether the log
    // reached size entries. A stalled worker then fails the test instead of hanging it.
    bool awaitSize(size_t size)
    {
        uint64_t deadline = platform::monotonicMs() + 5000;
        while (steps().size() < size && platform::monotonicMs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return steps().size() >= size;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_steps;
};

// Logs its start. With a delay of zero or more, it then suspends for delayMs and logs "end", or
// "end too soon" if less time passed. With the default -1 it logs only its start.
struct Step : IBaseExec {
    Step(Journal& journal, std::string name, int delayMs = -1)
        : journal(journal), name(std::move(name)), delayMs(delayMs)
    {
    }
    void Execute() override
    {
        journal.add(name + " start");
        if (delayMs < 0)
            return;
        uint64_t before = platform::monotonicMs();
        // Suspends this handler's fiber; the test below shows that later messages start while it
        // waits.
        lckDelay(delayMs);
        journal.add(name + (platform::monotonicMs() - before >= uint64_t(delayMs)
                                ? " end"
                                : " end too soon"));
    }
    Journal& journal;
    std::string name;
    int delayMs;
};

// Wraps the message in a CIOPortExec and queues it; the shared_ptr takes ownership of the raw
// pointer.
void post(IBaseExec* message)
{
    AddMessage2IO(new CIOPortExec(boost::shared_ptr<IBaseExec>(message)));
}

TEST(FiberOperations, ADelayedHandlerLetsLaterMessagesRun)
{
    Journal journal;
    CFiberWorker worker;
    // A starts and waits 200 ms, then B runs. C waits 0 ms, and D starts before C is woken. C
    // therefore ends before A.
    post(new Step(journal, "A", 200));
    post(new Step(journal, "B"));
    post(new Step(journal, "C", 0));  // woken at once, through the port
    post(new Step(journal, "D"));
    // Six entries: four starts plus the ends of A and C, since B and D log only a start.
    ASSERT_TRUE(journal.awaitSize(6));
    EXPECT_EQ(journal.steps(), (std::vector<std::string>{"A start", "B start", "C start", "D start",
                                                         "C end", "A end"}));
}

// Throws from Execute; the test below expects the messages after it to run anyway.
struct Failing : IBaseExec {
    void Execute() override { throw std::runtime_error("handler failed"); }
};

// Reads its own completion record when it runs.
struct Completion : IBaseExec {
    explicit Completion(Journal& journal) : journal(journal) {}
    void Execute() override
    {
        journal.add(std::to_string(overlapped->record->bytes) + " bytes, result " +
                    std::to_string(overlapped->record->result));
    }
    Journal& journal;
    // Set by the test after CreateOvlEvent and before the completion is delivered, so Execute can
    // read the record.
    OVERLAPPEDEX* overlapped = nullptr;
};

TEST(FiberOperations, FailedCompletionsAndFailingHandlersAreRunAndFreed)
{
    Journal journal;
    // OVERLAPPEDEX::cnt is compared again after the worker's scope ends, expecting every
    // overlapped made here to have been freed by then.
    int32_t before = OVERLAPPEDEX::cnt;
    {
        CFiberWorker worker;
        post(new Failing);
        Completion* completion = new Completion(journal);
        OVERLAPPEDEX* overlapped = CreateOvlEvent(completion);
        completion->overlapped = overlapped;
        // Delivers a completion by hand for that overlapped, with 5 bytes and result 104, which
        // the handler reads back from its record.
        Net::CWsaManager::Instance().port().complete(5, 0, overlapped, 104);
        post(new Step(journal, "after"));
        // Two entries: the completion's line and "after start". The Failing message logs nothing.
        ASSERT_TRUE(journal.awaitSize(2));
    }
    // Checked after the worker has been destroyed at the end of its scope.
    EXPECT_EQ(journal.steps(), (std::vector<std::string>{"5 bytes, result 104", "after start"}));
    EXPECT_EQ(OVERLAPPEDEX::cnt, before);
}

}  // namespace
