// One step of a long NIF call: about a millisecond of a scheduler (the runtime's rule for a
// NIF call), after which the call yields and goes on in a rescheduled call.
#pragma once

#include <chrono>
#include <cstdint>

namespace bloomset {

class slice {
public:
    using clock = std::chrono::steady_clock;

    // The budget of every step from now on (the slice_microseconds setting).
    static void set_budget(uint64_t microseconds) { budget() = std::chrono::microseconds(microseconds); }

    slice() : m_start(clock::now()) {}
    // A step that starts its clock at its first check: for calls that mostly end before any
    // (a query of a small list), so they never read the clock.
    struct from_first_check {};
    explicit slice(from_first_check) : m_lazy(true) {}

    // Whether there is time left in this step.
    bool more() const
    {
        if (m_lazy) {
            m_lazy = false;
            m_start = clock::now();
            return true;
        }
        return clock::now() - m_start < budget();
    }
    // The share of the runtime's 1 ms timeslice used so far, 1 to 100.
    int percent_used() const
    {
        auto const used =
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - m_start).count();
        return used >= 1000 ? 100 : static_cast<int>(used / 10) + 1;
    }

private:
    static std::chrono::microseconds& budget()
    {
        static std::chrono::microseconds b(1000);
        return b;
    }

    mutable clock::time_point m_start;
    mutable bool m_lazy = false;
};

} // namespace bloomset
