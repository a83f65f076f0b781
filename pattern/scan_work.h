#pragma once
// What one check did, counted by acism::check(text, work): the tests read it to bound a
// check's cost by its text and the records it tested.
#include <cstdint>

namespace pattern {

struct scan_work {
    std::uint64_t failure_steps = 0;   // failure links followed to find a byte's transition
    std::uint64_t chain_steps = 0;     // dictionary links followed to find records
    std::uint64_t records_tested = 0;  // pattern records tested against the position
};

}  // namespace pattern
