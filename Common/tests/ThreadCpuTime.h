// CPU time of the calling thread, for tests that bound how much work something takes: unlike
// the time on the clock, it does not grow when other programs load the machine.
#pragma once

#include <time.h>

#include <chrono>

inline std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The CPU time the calling thread spends in f().
template <class F>
std::chrono::nanoseconds threadCpuTimeOf(F&& f)
{
    const std::chrono::nanoseconds start = threadCpuTime();
    f();
    return threadCpuTime() - start;
}
