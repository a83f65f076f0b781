// Milliseconds of the monotonic clock: the tick counter of the timers and the throttles'
// clock. Never steps with the wall clock.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary start; wraps after 2^32 like the system tick counter, so
// differences are taken in unsigned 32-bit arithmetic.
uint32_t tickCount();
// The same clock in 64 bits: never wraps.
uint64_t monotonicMs();
void sleepMs(uint32_t milliseconds);
// Takes `lock` (a mutex, or a unique_lock over one) by the deadline (monotonicMs()), looking
// every millisecond; false, not holding it, once the deadline has come. Only a stop waits so,
// and for no more than its own two seconds.
template <class Lockable>
bool lockBy(Lockable& lock, uint64_t deadline)
{
    while (!lock.try_lock()) {
        if (monotonicMs() >= deadline)
            return false;
        sleepMs(1);
    }
    return true;
}

// A milliseconds clock handed to what measures time by it (the connect table's ages, a channel's
// throttle and pacing): tests drive those with a clock of their own. An empty one is
// monotonicMs().
typedef std::function<uint64_t()> MsClock;
inline uint64_t nowOf(const MsClock& clock) { return clock ? clock() : monotonicMs(); }

}  // namespace platform
