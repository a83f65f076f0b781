/*
 * Wraps std::thread as a thread created suspended. resume() starts run(), which applies a
 * real-time priority asked for earlier, calls the routine, then flags its end under m_lock.
 * waitForDeath() waits on that flag through the condition variable before joining, so the join
 * does not block past the time given. setTimeCritical() records its request under the same lock
 * that run() reads it under.
 */
#include "ports/connmon/platform/OsThread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "Common/log/Logger.h"

using Utils::logger;

namespace platform {

OsThread::OsThread(Routine routine, void* parameter) : m_routine(routine), m_parameter(parameter) {}

OsThread::~OsThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool OsThread::resume()
{
    // A thread already started is not started again, even one whose routine has ended.
    if (m_thread.joinable())
        return true;
    try {
        m_thread = std::thread(&OsThread::run, this);
    } catch (const std::system_error& e) {
        logger().errorExt("thread not created: %s", e.what());
        return false;
    }
    return true;
}

void OsThread::run()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_timeCritical)
            applyTimeCritical(pthread_self());
    }
    m_routine(m_parameter);
    // m_ended is set and notified under the lock, so waitForDeath() cannot miss the end between
    // its check and its wait.
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    m_endedSignal.notify_all();
}

bool OsThread::applyTimeCritical(std::thread::native_handle_type handle)
{
    sched_param parameter;
    std::memset(&parameter, 0, sizeof parameter);
    parameter.sched_priority = sched_get_priority_max(SCHED_FIFO);
    int error = pthread_setschedparam(handle, SCHED_FIFO, &parameter);
    if (error != 0)
        logger().debugExt("time-critical priority not permitted (%d), normal priority kept", error);
    return error == 0;
}

bool OsThread::setTimeCritical()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_timeCritical = true;
    // Before the start the flag alone is enough, since run() applies it; after the end nothing is
    // applied.
    if (!m_thread.joinable() || m_ended)
        return true;
    return applyTimeCritical(m_thread.native_handle());
}

bool OsThread::waitForDeath(uint32_t milliseconds)
{
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_endedSignal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                    [this] { return m_ended; }))
            return false;
    }
    m_thread.join();
    return true;
}

}  // namespace platform
