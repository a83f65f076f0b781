// Runs a call that must neither block nor work without end, on a thread of its own that the
// test watches through /proc: the open of a FIFO without a writer sleeps in the open system
// call for good, and an endless read burns CPU. Both are told from the thread's state and CPU
// time, never from the time on the clock, so a loaded machine cannot fail a sound call.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

enum class CallEnd { Returned, BlockedInOpen, Endless };

namespace watched_call_detail {

// The thread's state letter and CPU time (user and system) from its stat line.
inline bool threadStat(long tid, char& state, std::chrono::nanoseconds& cpu)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
        return false;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    fields >> state;
    for (int i = 2; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::stoull(field);
        if (i == 13)
            stime = std::stoull(field);
    }
    cpu = std::chrono::nanoseconds((utime + stime) * 1000000000ull / sysconf(_SC_CLK_TCK));
    return true;
}

}  // namespace watched_call_detail

// Whether the thread `tid` of this process is inside one of the system calls (the first word of
// its syscall line): a wait that the test can see.
inline bool inSystemCall(long tid, std::initializer_list<long> numbers)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false;
    for (long wanted : numbers)
        if (number == wanted)
            return true;
    return false;
}

namespace watched_call_detail {

// Whether the thread is inside open, openat or openat2.
inline bool inOpen(long tid) { return inSystemCall(tid, {SYS_open, SYS_openat, SYS_openat2}); }

}  // namespace watched_call_detail

// How `call` ended. When it sleeps in an open, `release` (which opens the other end) lets the
// thread go before the answer; when it spends `cpuLimit` of CPU it is left running, detached,
// so `call` must own everything it uses.
inline CallEnd watchCall(std::function<void()> call, std::function<void()> release,
                         std::chrono::nanoseconds cpuLimit = std::chrono::seconds(10))
{
    struct Watched {
        std::atomic<long> tid{0};
        std::atomic<bool> done{false};
    };
    auto watched = std::make_shared<Watched>();
    std::thread thread([watched, call] {
        watched->tid = syscall(SYS_gettid);
        call();
        watched->done = true;
    });
    while (watched->tid == 0)
        std::this_thread::yield();
    for (;;) {
        if (watched->done) {
            thread.join();
            return CallEnd::Returned;
        }
        char state = '?';
        std::chrono::nanoseconds cpu{};
        if (watched_call_detail::threadStat(watched->tid, state, cpu)) {
            if (state == 'S' && watched_call_detail::inOpen(watched->tid) && !watched->done) {
                release();
                thread.join();
                return CallEnd::BlockedInOpen;
            }
            if (cpu > cpuLimit) {
                thread.detach();
                return CallEnd::Endless;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
