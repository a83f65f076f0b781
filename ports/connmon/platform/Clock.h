// Milliseconds of the monotonic clock: the tick counter of the timers and the throttles'
// clock. Never steps with the wall clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; wraps after 2^32 like the system tick counter, so
// differences are taken in unsigned 32-bit arithmetic.
uint32_t tickCount();
// The same clock in 64 bits: never wraps.
uint64_t monotonicMs();
void sleepMs(uint32_t milliseconds);

}  // namespace platform
