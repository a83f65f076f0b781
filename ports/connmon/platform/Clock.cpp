/*
 * Reads the steady clock in milliseconds. The 32-bit tick is the low half of the 64-bit count, so
 * the tick wraps and the 64-bit count does not.
 */
#include "ports/connmon/platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

uint64_t monotonicMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t tickCount() { return static_cast<uint32_t>(monotonicMs()); }

void sleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
