// A lock with a condition variable: the monitor of a thread and of the thread pool.
#pragma once

#include <condition_variable>

#include "Common/threads/CriticalSection.h"
#include "Common/threads/TimeSpan.h"

class EventMonitor : public TryCriticalSection {
public:
    EventMonitor() = default;
    ~EventMonitor() override = default;

    // The caller holds the monitor exactly once (the wait releases one level of the
    // re-entrant lock). An endless span waits without limit, otherwise the span's whole
    // milliseconds. 0 when woken (possibly without a signal: test the condition again),
    // 1 when the time ran out.
    int wait(const core::time::TimeSpan& timeout);
    int signal();
    int broadcast();

private:
    std::condition_variable_any m_condition;
};
