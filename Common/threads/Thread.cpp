/*
 * Runs a derived class's threadRoutine() on a std::thread through threadStarter, which catches
 * what the routine throws, then clears m_running and broadcasts on m_monitor. wait() sleeps on
 * that broadcast for a finite span, then joins. m_monitor guards the three flags. m_started stays
 * true from a successful start() until a wait() has joined the thread, which is what lets a later
 * wait() tell "nothing to wait for" apart.
 */
#include "Common/threads/Thread.h"

#include <chrono>
#include <exception>

#include "Common/log/Logger.h"

using Utils::logger;

namespace core {
namespace thread {

Thread::Thread(bool waitOnDestroy)
    : m_started(false), m_running(false), m_interrupted(false), m_waitOnDestroy(waitOnDestroy)
{
}

// Detaching keeps std::thread's destructor from calling std::terminate on a thread that is still
// joinable.
Thread::~Thread()
{
    if (m_waitOnDestroy)
        wait(core::time::TimeSpan::_INFINITY_);
    else if (m_handle.joinable())
        m_handle.detach();
}

bool Thread::start()
{
    TryCriticalSection::TryLocker lock(m_monitor);
    if (m_running)
        return false;
    m_interrupted = false;
    // A routine that has ended but was not waited for is joined first (it is leaving now).
    join();
    // Running from here on, so that a wait() right after start() cannot miss the routine.
    m_running = true;
    try {
        // Clearing the flag again keeps isRunning() and wait() from reporting a thread that never
        // began.
        m_handle = std::thread(&Thread::threadStarter, this);
    } catch (const std::exception&) {  // no thread (std::system_error) or no memory
        m_running = false;
        return false;
    }
    m_started = true;
    return true;
}

void Thread::threadStarter(Thread* thread)
{
    // An exception leaving a thread would end the process (and a driver's whole node).
    try {
        thread->threadRoutine();
    } catch (const std::exception& e) {
        logger().errorExt("thread ended by an exception, its work lost: %s", e.what());
    } catch (...) {
        logger().errorExt("thread ended by an exception, its work lost");
    }
    // Clearing the flag and broadcasting under the monitor means a waiter that has just seen
    // m_running true is already asleep on the monitor and gets the broadcast.
    CCriticalSection::Locker lock(thread->m_monitor);
    thread->m_running = false;
    thread->m_monitor.broadcast();
}

void Thread::interrupt()
{
    CCriticalSection::Locker lock(m_monitor);
    m_interrupted = true;
}

bool Thread::isInterrupted() const
{
    CCriticalSection::Locker lock(m_monitor);
    return m_interrupted;
}

bool Thread::isRunning() const
{
    CCriticalSection::Locker lock(m_monitor);
    return m_running;
}

bool Thread::wait(const core::time::TimeSpan& timeout)
{
    {
        CCriticalSection::Locker lock(m_monitor);
        // Joining its own thread cannot succeed, so a routine that waits for itself gets false
        // instead.
        if (!m_started || m_handle.get_id() == std::this_thread::get_id())
            return false;
        // An endless span skips the loop; the join below does the waiting.
        if (timeout != core::time::TimeSpan::_INFINITY_) {
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(timeout.getMilliSeconds());
            while (m_running) {
                auto now = std::chrono::steady_clock::now();
                if (now >= deadline)
                    break;
                // Rounding up, 400 µs left becomes a 1 ms wait; truncating it would give 0 ms, and
                // the loop would spin without sleeping.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
                m_monitor.wait(core::time::TimeSpan(0, static_cast<int>(left.count()), 0));
            }
            // The thread is not joined and m_started stays set, so a later wait() can try again.
            if (m_running)
                return false;
        }
    }
    // The join happens outside the monitor because the routine's last step locks the monitor, and
    // holding it here would keep the thread from ending.
    join();
    CCriticalSection::Locker lock(m_monitor);
    m_started = false;
    return true;
}

void Thread::join()
{
    if (m_handle.joinable() && m_handle.get_id() != std::this_thread::get_id())
        m_handle.join();
}

void Thread::sleep(const core::time::TimeSpan& duration)
{
    if (duration.isInfinity()) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The sub-millisecond part is dropped, e.g. 1500 µs sleeps 1 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(duration.getMilliSeconds()));
}

}  // namespace thread
}  // namespace core
