/*
 * Tests for ThreadPool, Thread and EventMonitor. ProbeTask writes into a shared Record each run in
 * start order, each interrupt and each deletion, so a test can count how the pool disposed of
 * every task it was given. Gate holds a task inside runTask until the test opens it, keeping a
 * worker busy while the queue fills. Polling with eventually replaces fixed sleeps wherever a
 * count settles only after a worker moves on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Common/tests/Eventually.h"
#include "Common/threads/EventMonitor.h"
#include "Common/threads/Thread.h"
#include "Common/threads/ThreadPool.h"

using core::thread::ITask;
using core::thread::ThreadPool;
using core::time::TimeSpan;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// A latch that tasks wait on; it never blocks a test for good.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Returns false if the limit passes while still closed, so a blocked task ends after ten
    // seconds instead of hanging the test.
    bool wait(milliseconds limit = milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// What happened to the tasks of one test.
struct Record {
    std::atomic<int> ran{0};
    std::atomic<int> deleted{0};
    std::atomic<int> interrupted{0};
    std::mutex mutex;
    // Guarded by mutex; the counters are atomic so the test thread can read them while workers
    // run.
    std::vector<int> order;
};

class ProbeTask : public ITask {
public:
    ProbeTask(Record& record, int id, std::function<void()> body = nullptr,
              std::function<void()> onInterrupt = nullptr)
        : m_record(record), m_id(id), m_body(std::move(body)), m_onInterrupt(std::move(onInterrupt))
    {
    }
    // The tests expect the pool to delete every task it accepted or refused, so each deletion is
    // counted here.
    ~ProbeTask() override { ++m_record.deleted; }
    void runTask() override
    {
        {
            std::lock_guard<std::mutex> lock(m_record.mutex);
            // The id is logged before the body runs, so start order is kept even for a task that
            // blocks or throws, while ran counts only bodies that returned.
            m_record.order.push_back(m_id);
        }
        if (m_body)
            m_body();
        ++m_record.ran;
    }
    void interrupt() override
    {
        ++m_record.interrupted;
        if (m_onInterrupt)
            m_onInterrupt();
    }

private:
    Record& m_record;
    int m_id;
    std::function<void()> m_body;
    std::function<void()> m_onInterrupt;
};

class StubThread : public core::thread::Thread {
public:
    StubThread() : Thread(true) {}
    ~StubThread() override { wait(TimeSpan::_INFINITY_); }

protected:
    int threadRoutine() override { return 0; }
};

}  // namespace

TEST(ThreadPool, RefusesAtTheQueueLimitAndAcceptsAgainOnceDrained)
{
    Record record;
    Gate gate;
    {
        ThreadPool pool(1, 3);
        ASSERT_TRUE(pool.addTask(new ProbeTask(record, 0, [&] { gate.wait(); })));
        // Waits until task 0 has left the queue and runs, so the next three adds exactly fill the
        // queue of three.
        ASSERT_TRUE(eventually([&] { return pool.getBusyThreadsCount() == 1; }));
        for (int id = 1; id <= 3; ++id)
            EXPECT_TRUE(pool.addTask(new ProbeTask(record, id)));
        // A fourth queued task is over the limit: refused, and the test expects it deleted at
        // once.
        EXPECT_FALSE(pool.addTask(new ProbeTask(record, 99)));
        EXPECT_EQ(1, record.deleted);  // the refused one, at once
        EXPECT_FALSE(pool.addTask(nullptr));
        gate.open();
        ASSERT_TRUE(eventually([&] { return pool.getQueueLength() == 0; }));
        EXPECT_TRUE(pool.addTask(new ProbeTask(record, 4)));
        ASSERT_TRUE(eventually([&] { return record.ran == 5; }));
    }
    // Five that ran plus the one refused.
    EXPECT_EQ(6, record.deleted);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), record.order);
}

// A producer that waits for room is held while the queue is full and goes on once a worker
// has taken a task: the task it adds then is taken, not refused.
TEST(ThreadPool, WaitForRoomHoldsTheProducerUntilAWorkerTakesATask)
{
    Record record;
    Gate gate;
    ThreadPool pool(1, 3);
    ASSERT_TRUE(pool.addTask(new ProbeTask(record, 0, [&] { gate.wait(); })));
    ASSERT_TRUE(eventually([&] { return pool.getBusyThreadsCount() == 1; }));
    pool.waitForRoom();  // room: returns at once
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(pool.addTask(new ProbeTask(record, id)));
    std::atomic<bool> roomMade{false};
    std::thread producer([&] {
        pool.waitForRoom();
        roomMade = true;
        EXPECT_TRUE(pool.addTask(new ProbeTask(record, 4)));
    });
    // Gives the producer time to get past waitForRoom if it were not held; roomMade still false
    // shows it was.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(roomMade);
    gate.open();
    producer.join();
    EXPECT_TRUE(eventually([&] { return record.ran == 5; }));
    std::lock_guard<std::mutex> lock(record.mutex);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), record.order);
}

TEST(ThreadPool, WithoutWorkersQueuesAndStopDropsTheQueue)
{
    Record record;
    // With no workers nothing leaves the queue, so five adds fill it and the sixth is refused.
    ThreadPool pool(0, 5);
    for (int id = 0; id < 5; ++id)
        EXPECT_TRUE(pool.addTask(new ProbeTask(record, id)));
    EXPECT_FALSE(pool.addTask(new ProbeTask(record, 5)));
    EXPECT_EQ(0, pool.stopAndWait(TimeSpan(1, 0, 0)));
    EXPECT_EQ(0, record.ran);
    // The five dropped by stop plus the one refused.
    EXPECT_EQ(6, record.deleted);
}

TEST(ThreadPool, StopWhileTasksRunFinishesThemAndDropsTheWaitingOnes)
{
    Record record;
    Gate interrupted;
    std::atomic<int> running{0};
    // Each running task blocks until an interrupt opens the shared gate, so stopAndWait can finish
    // only by interrupting them.
    auto body = [&] {
        ++running;
        interrupted.wait();
    };
    ThreadPool pool(2, 100);
    for (int id = 0; id < 2; ++id)
        ASSERT_TRUE(pool.addTask(new ProbeTask(record, id, body, [&] { interrupted.open(); })));
    ASSERT_TRUE(eventually([&] { return running == 2; }));
    for (int id = 2; id < 7; ++id)
        ASSERT_TRUE(pool.addTask(new ProbeTask(record, id)));

    EXPECT_EQ(0, pool.stopAndWait(TimeSpan::_INFINITY_));
    EXPECT_EQ(2, record.interrupted);
    EXPECT_EQ(2, record.ran);
    // Two that ran plus five queued ones dropped unrun.
    EXPECT_EQ(7, record.deleted);
    EXPECT_EQ(0u, pool.getQueueLength());
}

TEST(ThreadPool, FiniteStopGivesUpOnATaskThatRunsOn)
{
    Record record;
    Gate gate;
    ThreadPool pool(1, 10);
    ASSERT_TRUE(pool.addTask(new ProbeTask(record, 0, [&] { gate.wait(); })));
    ASSERT_TRUE(eventually([&] { return pool.getBusyThreadsCount() == 1; }));
    auto begin = steady_clock::now();
    // A 100 ms stop returns 1 while the task is still blocked, after at least that long.
    EXPECT_EQ(1, pool.stopAndWait(TimeSpan(0, 100, 0)));
    auto took = steady_clock::now() - begin;
    EXPECT_GE(took, milliseconds(100));
    EXPECT_EQ(0, record.ran);  // it gave up while the task still ran, not after it
    // Lets the blocked task return instead of waiting out the gate's ten-second limit.
    gate.open();
}

TEST(ThreadPool, NoWakeUpIsLostUnderStress)
{
    // A task added to an idle pool must start without a further add; a lost wake-up shows
    // up as a round that never finishes.
    for (int round = 0; round < 300; ++round) {
        Record record;
        ThreadPool pool(2, 10);
        ASSERT_TRUE(pool.addTask(new ProbeTask(record, round)));
        ASSERT_TRUE(eventually([&] { return record.ran == 1; }, milliseconds(5000)))
            << "round " << round;
    }

    Record record;
    const int producers = 4, perProducer = 5000;
    {
        // The queue limit equals the total number of tasks, so no add can be refused and every
        // task must run.
        ThreadPool pool(4, producers * perProducer);
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&] {
                for (int i = 0; i < perProducer; ++i)
                    pool.addTask(new ProbeTask(record, i));
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(eventually([&] { return record.ran == producers * perProducer; }));
        // The counter follows a moment after the last task has returned.
        EXPECT_TRUE(eventually([&] { return pool.getFreeThreadsCount() == 4; }));
    }
    EXPECT_EQ(producers * perProducer, record.deleted);
}

TEST(ThreadPool, GrowsAndShrinksByIdleWorkers)
{
    ThreadPool pool(2, 10);
    // Returns how many workers were added; 2 + 3 gives a pool of 5, all idle.
    EXPECT_EQ(3u, pool.increaseThreadsCount(3));
    EXPECT_EQ(5u, pool.getPoolSize());
    EXPECT_EQ(0u, pool.getBusyThreadsCount());
    EXPECT_EQ(2u, pool.removeUnusedThreads(2));
    EXPECT_EQ(3u, pool.getPoolSize());
    EXPECT_EQ(0u, pool.getBusyThreadsCount());

    Record record;
    ASSERT_TRUE(pool.addTask(new ProbeTask(record, 0)));
    EXPECT_TRUE(eventually([&] { return record.ran == 1; }));
}

TEST(ThreadPool, StopTaskDropsAQueuedTaskAndInterruptsARunningOne)
{
    Record record;
    Gate gate;
    ThreadPool pool(1, 10);
    auto* running = new ProbeTask(record, 0, [&] { gate.wait(); });
    ASSERT_TRUE(pool.addTask(running));
    ASSERT_TRUE(eventually([&] { return pool.isTaskInPool(running); }));
    auto* queued = new ProbeTask(record, 1);
    ASSERT_TRUE(pool.addTask(queued));
    EXPECT_TRUE(pool.isTaskInQueue(queued));
    // The test expects isTaskRunning to be true for a task that is only queued.
    EXPECT_TRUE(pool.isTaskRunning(queued));

    pool.stopTask(queued);
    // A queued task is deleted at once by stopTask.
    EXPECT_EQ(1, record.deleted);
    pool.stopTask(running);
    EXPECT_EQ(1, record.interrupted);
    // A running task is only interrupted: it stays in the pool and is deleted after runTask
    // returns.
    EXPECT_TRUE(pool.isTaskInPool(running));
    gate.open();
    ASSERT_TRUE(eventually([&] { return record.deleted == 2; }));
    EXPECT_EQ(1, record.ran);
}

TEST(ThreadPool, AThrowingTaskLeavesTheWorkerServing)
{
    Record record;
    ThreadPool pool(1, 10);
    ASSERT_TRUE(pool.addTask(new ProbeTask(record, 0, [] { throw std::runtime_error("x"); })));
    ASSERT_TRUE(pool.addTask(new ProbeTask(record, 1)));
    // ran counts only bodies that return, so 1 means the second task still ran on the single
    // worker after the first threw; both are deleted.
    ASSERT_TRUE(eventually([&] { return record.ran == 1 && record.deleted == 2; }));
}

TEST(Thread, WaitWithoutStartAndRestart)
{
    StubThread thread;
    // Waiting on a thread not yet started returns false, as does a second wait after it has been
    // reaped; start then works again.
    EXPECT_FALSE(thread.wait(TimeSpan::_INFINITY_));
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.wait(TimeSpan(5, 0, 0)));
    EXPECT_FALSE(thread.wait(TimeSpan(5, 0, 0)));
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.wait(TimeSpan::_INFINITY_));
    EXPECT_FALSE(thread.isRunning());
}

TEST(EventMonitor, TimedWaitRunsOutAndSignalWakes)
{
    EventMonitor monitor;
    {
        CCriticalSection::Locker lock(monitor);
        auto begin = steady_clock::now();
        // 1 means the timed wait ran out; the lock is held around wait.
        EXPECT_EQ(1, monitor.wait(TimeSpan(0, 50, 0)));
        EXPECT_GE(steady_clock::now() - begin, milliseconds(50));
    }
    bool flag = false;
    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(20));
        CCriticalSection::Locker lock(monitor);
        flag = true;
        monitor.broadcast();
    });
    {
        CCriticalSection::Locker lock(monitor);
        // The loop guards against waking before the flag is set; 0 means woken by broadcast.
        while (!flag)
            EXPECT_EQ(0, monitor.wait(TimeSpan::_INFINITY_));
    }
    waker.join();
}
