#pragma once
// One request's salvage under the process-wide output budget (max_total_output).

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ports/salvor/BudgetedOutput.h"
#include "ports/salvor/OutputBudget.h"
#include "ports/salvor/Salvage.h"

namespace salvor {

// The result is larger than the whole budget: it could never be held, however long it waited.
class OutputBeyondBudget : public std::length_error {
public:
    explicit OutputBeyondBudget(std::size_t limit);
};

// Salvages `body` into chunks charged to `budget`, which the result keeps until it goes.
// A request first runs on the room that is free; when it would need to wait, it gives back
// what it holds, counts its result without keeping it, and waits its turn for exactly that
// many bytes: a request that waits holds nothing, so the requests that hold room always run
// to their end and waiting never deadlocks. Throws OutputTooLarge past limits.maxOutput and
// OutputBeyondBudget past the budget's limit.
std::shared_ptr<const ChunkedOutput> salvageWithinBudget(const std::vector<char>& body,
                                                         const SalvageLimits& limits,
                                                         OutputBudget& budget);

}  // namespace salvor
