// One step of a long NIF call: about a millisecond of a scheduler (the runtime's rule for a
// NIF call; the slice_microseconds setting of the instance the call began in), after which the
// call yields and goes on in a rescheduled call.
#pragma once

#include <chrono>
#include <cstdint>

namespace bloomset {

class slice {
public:
    using clock = std::chrono::steady_clock;

    explicit slice(uint64_t budget_microseconds)
        : m_budget(budget_microseconds), m_start(clock::now())
    {
    }
    // A step that starts its clock at its first check: for calls that mostly end before any
    // (a query of a small list), so they never read the clock.
    struct from_first_check {};
    slice(from_first_check, uint64_t budget_microseconds)
        : m_budget(budget_microseconds), m_lazy(true)
    {
    }

    // Whether there is time left in this step.
    bool more() const
    {
        if (m_lazy) {
            m_lazy = false;
            m_start = clock::now();
            return true;
        }
        return clock::now() - m_start < m_budget;
    }
    // The share of the runtime's 1 ms timeslice used so far, 1 to 100.
    int percent_used() const
    {
        auto const used =
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - m_start).count();
        return used >= 1000 ? 100 : static_cast<int>(used / 10) + 1;
    }

private:
    std::chrono::microseconds m_budget;
    mutable clock::time_point m_start;
    mutable bool m_lazy = false;
};

} // namespace bloomset
