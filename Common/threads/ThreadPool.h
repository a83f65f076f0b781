// A fixed set of worker threads over a bounded first-in-first-out queue of tasks.
//
// The pool owns every task handed to addTask: a task that runs is deleted by its worker once
// runTask() has returned and nobody can reach it any more; a refused task (full queue) is
// deleted at once and logged; tasks still waiting when the pool stops are deleted unrun. A
// producer that must not lose tasks waits for room (waitForRoom) before it adds one.
//
// Lock order: m_monitor, then m_queueLock, then a worker's own monitor; no pool lock is held
// while a task runs.
#pragma once

#include <cstdint>
#include <list>

#include "Common/threads/CriticalSection.h"
#include "Common/threads/EventMonitor.h"
#include "Common/threads/Task.h"
#include "Common/threads/Thread.h"
#include "Common/threads/TimeSpan.h"

namespace core {
namespace thread {

class ThreadPool {
public:
    // Kept for callers; no pool operation reads them.
    enum Flags : int {};

    class TaskThread : public Thread {
    public:
        explicit TaskThread(ThreadPool* pool);
        // Interrupts the running task, then waits for the thread to end.
        ~TaskThread() override;

        ITask* getTask() const { return m_task; }
        bool isBusy() const { return m_busy; }
        // Interrupts the running task and flags the worker; the caller wakes it.
        void shutdown();

    protected:
        int threadRoutine() override;

    private:
        ThreadPool* m_pool;
        ITask* m_task;  // guarded by the pool's monitor
        bool m_busy;    // guarded by the pool's monitor
    };

    ThreadPool();
    ThreadPool(uint64_t threads, uint64_t queueLimit);
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Takes ownership; false (and the task deleted) when the queue is full or the task null.
    bool addTask(ITask* task);
    // True once fewer tasks wait than the queue holds: a task added next by the only thread
    // that adds is taken. False when `limit` passed first (an endless span waits as long as the
    // workers take nothing).
    bool waitForRoom(const core::time::TimeSpan& limit = core::time::TimeSpan::_INFINITY_);
    ITask* giveNextTask();
    bool addToQueue(ITask* task);

    uint64_t increaseThreadsCount(uint64_t count);
    uint64_t removeUnusedThreads(uint64_t count);

    // A waiting task is taken out and deleted; a running one is asked to stop.
    void stopTask(ITask* task);
    // Stops every worker; 1 when a worker did not end within the span (each worker gets the
    // whole span), else 0 with the waiting tasks deleted.
    int stopAndWait(const core::time::TimeSpan& timeout);

    bool isTaskInPool(const ITask* task) const;
    bool isTaskInQueue(const ITask* task) const;
    bool isTaskRunning(const ITask* task) const;

    uint64_t getPoolSize() const;
    uint64_t getFreeThreadsCount() const;
    uint64_t getBusyThreadsCount() const;
    uint64_t getQueueLength() const;

    int getFlags() const { return m_flags; }
    bool checkFlag(Flags flags) const { return (m_flags & flags) != 0; }
    void resetFlags(int flags) { m_flags = flags; }
    void setFlag(Flags flags) { m_flags |= flags; }
    void clearFlag(Flags flags) { m_flags &= ~flags; }

private:
    void deleteQueuedTasks();
    // Under m_queueLock, after the queue has shrunk.
    void roomMade();

    std::list<TaskThread*> m_threads;
    std::list<ITask*> m_queue;
    mutable EventMonitor m_queueLock;  // guards m_queue and m_roomWaiters; wakes them on room
    uint64_t m_roomWaiters = 0;
    mutable EventMonitor m_monitor;
    uint64_t m_poolSize;
    uint64_t m_freeThreads;
    uint64_t m_queueLimit;
    int m_flags;
};

}  // namespace thread
}  // namespace core
