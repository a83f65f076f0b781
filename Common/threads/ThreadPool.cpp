/*
 * Runs queued tasks on TaskThread workers. Each worker holds the pool monitor while it checks its
 * stop flag and takes the front task through giveNextTask. It releases the monitor while the task
 * runs, then deletes the task. m_monitor guards the worker list, the two counters and each
 * worker's task pointer. m_queueLock guards the queue and wakes producers waiting in waitForRoom.
 * Stopping goes through interrupt flags plus a broadcast on m_monitor; workers are deleted only
 * after they are taken out of the list and the monitor is released, since each worker's destructor
 * joins a thread that needs that monitor to leave its loop.
 */
#include "Common/threads/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

#include "Common/log/Logger.h"

using Utils::logger;

namespace core {
namespace thread {

namespace {

// Clearing afterwards leaves the list holding no pointers to deleted tasks.
void deleteAll(std::list<ITask*>& tasks)
{
    for (ITask* task : tasks)
        delete task;
    tasks.clear();
}

}  // namespace

ThreadPool::TaskThread::TaskThread(ThreadPool* pool)
    : Thread(true), m_pool(pool), m_task(nullptr), m_busy(false)
{
}

// Once this wait has joined, the base destructor's own wait finds m_started false and returns at
// once.
ThreadPool::TaskThread::~TaskThread()
{
    // The routine reads this worker's members, so it must end before they go.
    wait(core::time::TimeSpan::_INFINITY_);
}

void ThreadPool::TaskThread::shutdown()
{
    // Under the pool monitor, the worker cannot clear and delete m_task between this read and the
    // interrupt() call.
    CCriticalSection::Locker lock(m_pool->m_monitor);
    if (m_task)
        m_task->interrupt();
    interrupt();
}

int ThreadPool::TaskThread::threadRoutine()
{
    // std::unique_lock accepts the monitor through its lock/unlock names; it is held exactly once
    // here, as the monitor's wait needs.
    std::unique_lock<CCriticalSection> lock(m_pool->m_monitor);
    while (!isInterrupted()) {
        ITask* task = m_pool->giveNextTask();
        if (!task) {
            // Any wake-up, a stop broadcast included, goes back to the interrupt check before
            // another task is taken.
            m_pool->m_monitor.wait(core::time::TimeSpan::_INFINITY_);
            continue;
        }
        m_task = task;
        m_busy = true;
        // Both counter updates are guarded, so m_freeThreads neither wraps below 0 nor passes
        // m_poolSize.
        if (m_pool->m_freeThreads > 0)
            --m_pool->m_freeThreads;
        // The monitor is released for the run, so a task may call addTask or stopTask on this pool
        // without blocking against the workers.
        lock.unlock();
        try {
            task->runTask();
        } catch (const std::exception& e) {
            logger().errorExt("thread pool: task failed: %s", e.what());
        } catch (...) {
            logger().errorExt("thread pool: task failed");
        }
        lock.lock();
        // Once the pointer is cleared under the monitor, nobody else can reach the task.
        m_task = nullptr;
        m_busy = false;
        if (m_pool->m_freeThreads < m_pool->m_poolSize)
            ++m_pool->m_freeThreads;
        lock.unlock();
        // The task is deleted with no lock held, so its destructor cannot block the pool.
        delete task;
        lock.lock();
    }
    return 0;
}

// This pool has no workers until increaseThreadsCount, and the queue takes one waiting task.
ThreadPool::ThreadPool() : m_poolSize(0), m_freeThreads(0), m_queueLimit(1), m_flags(0) {}

ThreadPool::ThreadPool(uint64_t threads, uint64_t queueLimit)
    : m_poolSize(0), m_freeThreads(0), m_queueLimit(queueLimit), m_flags(0)
{
    // This may start fewer threads than asked; the count it returns is not kept.
    increaseThreadsCount(threads);
}

ThreadPool::~ThreadPool()
{
    // With an endless span, every worker has ended before the list is emptied.
    stopAndWait(core::time::TimeSpan::_INFINITY_);
    std::list<TaskThread*> workers;
    {
        CCriticalSection::Locker lock(m_monitor);
        // Workers are swapped out and deleted outside the monitor, since each destructor joins its
        // thread.
        workers.swap(m_threads);
    }
    for (TaskThread* worker : workers)
        delete worker;
    // Tasks queued after stopAndWait emptied the queue are deleted here.
    deleteQueuedTasks();
}

bool ThreadPool::addTask(ITask* task)
{
    // A null task is refused without a log line.
    if (!task)
        return false;
    bool queued;
    {
        // Queued and signalled under the monitor, so an idle worker cannot miss the wake-up.
        CCriticalSection::Locker lock(m_monitor);
        queued = addToQueue(task);
        // The signal is sent even when the task was refused; a woken worker finds nothing new and
        // waits again.
        m_monitor.signal();
    }
    if (!queued) {
        // The length is read after the monitor is released, so the logged count is a later
        // reading; e.g. a limit of 1 with one waiting task logs "1 of 1".
        logger().errorExt("thread pool: request refused, %llu of %llu places taken",
                          static_cast<unsigned long long>(getQueueLength()),
                          static_cast<unsigned long long>(m_queueLimit));
        delete task;
    }
    return queued;
}

bool ThreadPool::waitForRoom(const core::time::TimeSpan& limit)
{
    // m_roomWaiters tells roomMade whether there is anyone to wake.
    CCriticalSection::Locker lock(m_queueLock);
    ++m_roomWaiters;
    bool timedOut = false;
    while (m_queue.size() >= m_queueLimit && !timedOut)
        timedOut = m_queueLock.wait(limit) != 0;
    --m_roomWaiters;
    // The answer is taken from the queue itself, not from timedOut, so room made just as the time
    // ran out still gives true.
    return m_queue.size() < m_queueLimit;
}

void ThreadPool::roomMade()
{
    if (m_roomWaiters > 0)
        m_queueLock.broadcast();
}

ITask* ThreadPool::giveNextTask()
{
    CCriticalSection::Locker lock(m_queueLock);
    // An empty queue gives null, which a worker takes as "sleep on the monitor".
    if (m_queue.empty())
        return nullptr;
    ITask* task = m_queue.front();
    m_queue.pop_front();
    roomMade();
    return task;
}

bool ThreadPool::addToQueue(ITask* task)
{
    CCriticalSection::Locker lock(m_queueLock);
    // With a limit of 0, every task is refused; a refused task is not taken over, so addTask
    // deletes it.
    if (m_queue.size() >= m_queueLimit)
        return false;
    try {
        m_queue.push_back(task);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

uint64_t ThreadPool::increaseThreadsCount(uint64_t count)
{
    // The monitor is held across each start, so each new routine blocks at its first lock until
    // the counters below include it.
    CCriticalSection::Locker lock(m_monitor);
    uint64_t started = 0;
    for (uint64_t i = 0; i < count; ++i) {
        TaskThread* worker = nullptr;
        try {
            worker = new TaskThread(this);
            // Listed before it starts, so that nothing can fail between start and listing.
            m_threads.push_back(worker);
            if (worker->start()) {
                ++started;
                continue;
            }
            m_threads.pop_back();
        } catch (const std::exception&) {
            // The pop happens only when this worker was listed: new itself may have thrown,
            // leaving worker null, and deleting null does nothing.
            if (!m_threads.empty() && m_threads.back() == worker)
                m_threads.pop_back();
        }
        // A worker that never started has m_started false, so its destructor's wait returns at
        // once.
        delete worker;
    }
    m_poolSize += started;
    m_freeThreads += started;
    return started;
}

uint64_t ThreadPool::removeUnusedThreads(uint64_t count)
{
    std::list<TaskThread*> taken;
    {
        CCriticalSection::Locker lock(m_monitor);
        for (auto it = m_threads.begin(); it != m_threads.end() && taken.size() < count;) {
            // Only idle workers are taken; e.g. with three workers, one busy, asking for 5 removes
            // 2 and returns 2.
            if ((*it)->isBusy()) {
                ++it;
                continue;
            }
            (*it)->interrupt();
            taken.push_back(*it);
            it = m_threads.erase(it);
        }
        if (!taken.empty()) {
            // The free count is cut by at most its own value, so it cannot wrap below 0.
            m_poolSize = m_threads.size();
            m_freeThreads -= std::min<uint64_t>(m_freeThreads, taken.size());
            // The broadcast wakes the taken workers from their monitor wait, so they see their
            // flags and end.
            m_monitor.broadcast();
        }
    }
    for (TaskThread* worker : taken)
        delete worker;
    return taken.size();
}

void ThreadPool::stopTask(ITask* task)
{
    bool wasQueued = false;
    bool running = false;
    {
        CCriticalSection::Locker lock(m_monitor);
        {
            CCriticalSection::Locker queueLock(m_queueLock);
            size_t before = m_queue.size();
            // This removes every entry equal to the task; the size comparison says whether any was
            // there.
            m_queue.remove(task);
            wasQueued = m_queue.size() != before;
            roomMade();
        }
        for (TaskThread* worker : m_threads) {
            if (worker->getTask() == task) {
                // The interrupt is sent under the monitor, so the worker cannot delete the task
                // first.
                task->interrupt();
                running = true;
            }
        }
    }
    // A running task is left for its worker to delete. A task found neither queued nor running is
    // not touched.
    if (wasQueued && !running)
        delete task;
}

int ThreadPool::stopAndWait(const core::time::TimeSpan& timeout)
{
    std::list<TaskThread*> workers;
    {
        CCriticalSection::Locker lock(m_monitor);
        for (TaskThread* worker : m_threads)
            worker->shutdown();
        m_monitor.broadcast();
        // This copy lets the waits below run without the monitor, which each ending routine needs.
        workers = m_threads;
    }
    for (TaskThread* worker : workers) {
        // A worker already waited for, as in a second call, returns false while not running and
        // does not count as a failure. On the first worker still running, this returns without
        // waiting for the rest and keeps the queue.
        if (!worker->wait(timeout) && worker->isRunning())
            return 1;
    }
    // Interrupted workers take no further task, so the queue is stable here.
    deleteQueuedTasks();
    return 0;
}

void ThreadPool::deleteQueuedTasks()
{
    std::list<ITask*> dropped;
    {
        CCriticalSection::Locker lock(m_queueLock);
        // Swapping under the lock and deleting outside it runs task destructors with no pool lock
        // held.
        dropped.swap(m_queue);
        roomMade();
    }
    deleteAll(dropped);
}

bool ThreadPool::isTaskInPool(const ITask* task) const
{
    CCriticalSection::Locker lock(m_monitor);
    // This compares addresses only; no task is dereferenced.
    for (const TaskThread* worker : m_threads)
        if (worker->getTask() == task)
            return true;
    return false;
}

bool ThreadPool::isTaskInQueue(const ITask* task) const
{
    CCriticalSection::Locker lock(m_queueLock);
    for (const ITask* queued : m_queue)
        if (queued == task)
            return true;
    return false;
}

bool ThreadPool::isTaskRunning(const ITask* task) const
{
    // This is true for a waiting task as well as a running one; the two locks are taken one after
    // the other, not together.
    return isTaskInPool(task) || isTaskInQueue(task);
}

uint64_t ThreadPool::getPoolSize() const
{
    CCriticalSection::Locker lock(m_monitor);
    return m_poolSize;
}

uint64_t ThreadPool::getFreeThreadsCount() const
{
    CCriticalSection::Locker lock(m_monitor);
    return m_freeThreads;
}

uint64_t ThreadPool::getBusyThreadsCount() const
{
    CCriticalSection::Locker lock(m_monitor);
    // Both counts are read under one lock, so they come from the same moment.
    return m_poolSize - m_freeThreads;
}

uint64_t ThreadPool::getQueueLength() const
{
    CCriticalSection::Locker lock(m_queueLock);
    return m_queue.size();
}

}  // namespace thread
}  // namespace core
