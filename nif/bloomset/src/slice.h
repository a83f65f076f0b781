// One step of a long NIF call: about a millisecond of a scheduler (the runtime's rule for a
// NIF call; the slice_microseconds setting of the instance the call began in), after which the
// call yields and goes on in a rescheduled call. The shared budget of NIF jobs
// (Common/NifBudget.h), asked as `more()`: whether there is time left in this step.
#pragma once

#include "Common/NifBudget.h"

#include <chrono>
#include <cstdint>

namespace bloomset {

using slice = Utils::NifBudget;

// A step of `microseconds` from now.
inline slice step_of(uint64_t microseconds)
{
    return slice::timed(std::chrono::microseconds(microseconds));
}

// The same with the clock started at its first check: for calls that mostly end before any (a
// query of a small list), so they never read the clock.
inline slice step_from_first_check(uint64_t microseconds)
{
    return slice::timedFromFirstQuestion(std::chrono::microseconds(microseconds));
}

}  // namespace bloomset
