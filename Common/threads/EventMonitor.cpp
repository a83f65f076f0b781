/*
 * Forwards waits and wake-ups to a condition variable that sleeps on this monitor's own re-entrant
 * lock.
 */
#include "Common/threads/EventMonitor.h"

#include <chrono>

int EventMonitor::wait(const core::time::TimeSpan& timeout)
{
    CCriticalSection& section = *this;
    if (timeout == core::time::TimeSpan::_INFINITY_) {
        m_condition.wait(section);
        return 0;
    }
    // A span under 1000 µs truncates to 0 ms, so wait_for times out at once and gives 1.
    std::chrono::milliseconds span(static_cast<long long>(timeout.getMilliSeconds()));
    return m_condition.wait_for(section, span) == std::cv_status::timeout ? 1 : 0;
}

int EventMonitor::signal()
{
    m_condition.notify_one();
    return 0;
}

int EventMonitor::broadcast()
{
    m_condition.notify_all();
    return 0;
}
