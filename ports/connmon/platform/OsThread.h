// A thread created suspended: nothing runs until resume(). Threads get the default stack size
// of the system, and are never terminated from outside: the owner asks its routine to end and
// waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class OsThread {
public:
    typedef unsigned (*Routine)(void* parameter);

    OsThread(Routine routine, void* parameter);
    // Waits for a started routine to end: its data would be gone under it otherwise.
    ~OsThread();
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // Starts the routine the first time; later calls do nothing. False when no thread can be
    // created.
    bool resume();
    // The highest real-time priority (SCHED_FIFO), from the start of the routine on when it
    // has not started yet; false when the process is not permitted it.
    bool setTimeCritical();
    // True when the routine has ended (or never started) within the time; then joined.
    bool waitForDeath(uint32_t milliseconds);
    bool started() const { return m_thread.joinable(); }

private:
    static bool applyTimeCritical(std::thread::native_handle_type handle);
    void run();

    Routine m_routine;
    void* m_parameter;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_endedSignal;
    bool m_ended = false;
    bool m_timeCritical = false;
};

}  // namespace platform
