// A thread object: start() runs threadRoutine() on a new thread, wait() joins it.
#pragma once

#include <thread>

#include "Common/threads/EventMonitor.h"
#include "Common/threads/TimeSpan.h"

namespace core {
namespace thread {

class Thread {
public:
    explicit Thread(bool waitOnDestroy);
    // A derived class whose routine uses its own members waits in its own destructor,
    // since those members are gone by the time this one runs.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False while the routine still runs or when no thread can be created; throws
    // core::TryMutexException when another thread holds this thread's monitor.
    bool start();
    // A stop request; wakes nobody.
    void interrupt();
    bool isInterrupted() const;
    bool isRunning() const;
    // Joins the thread. A finite span gives false when the routine is still running then.
    // False when no thread was started or it has been waited for already.
    bool wait(const core::time::TimeSpan& timeout);

    // An endless span never returns.
    static void sleep(const core::time::TimeSpan& duration);

protected:
    virtual int threadRoutine() = 0;

private:
    static void threadStarter(Thread* thread);
    void join();

    std::thread m_handle;
    mutable EventMonitor m_monitor;
    bool m_started;
    bool m_running;
    bool m_interrupted;
    bool m_waitOnDestroy;
};

}  // namespace thread
}  // namespace core
