#include "ports/salvor/BudgetedSalvage.h"

#include <algorithm>
#include <string>

namespace salvor {
namespace {

constexpr std::size_t kFirstChunkAtLeast = std::size_t(64) << 10;

std::shared_ptr<ChunkedOutput> onFreeRoom(const std::vector<char>& body,
                                          const SalvageLimits& limits, OutputBudget& budget)
{
    const std::size_t first = std::max(expectedOutput(body, limits.maxOutput), kFirstChunkAtLeast);
    auto output = std::make_shared<ChunkedOutput>(budget, first);
    salvageInto(body, limits, *output);
    return output;
}

// The result's size, found without holding it. A result past the budget is refused here,
// before anything waits for room that can never be free.
std::size_t countResult(const std::vector<char>& body, const SalvageLimits& limits,
                        std::size_t budgetLimit)
{
    SalvageLimits counting = limits;
    counting.maxOutput = std::min(limits.maxOutput, budgetLimit);
    CountingOutput counter;
    try {
        salvageInto(body, counting, counter);
    } catch (const OutputTooLarge&) {
        if (counting.maxOutput < limits.maxOutput) {
            throw OutputBeyondBudget(budgetLimit);
        }
        throw;
    }
    return counter.size();
}

}  // namespace

OutputBeyondBudget::OutputBeyondBudget(std::size_t limit)
    : std::length_error("inflated data exceeds " + std::to_string(limit) +
                        " bytes (max_total_output)")
{
}

std::shared_ptr<const ChunkedOutput> salvageWithinBudget(const std::vector<char>& body,
                                                         const SalvageLimits& limits,
                                                         OutputBudget& budget)
{
    try {
        return onFreeRoom(body, limits, budget);
    } catch (const BudgetShort&) {
        // Everything held went back with the output that was dropped.
    }
    const std::size_t total = countResult(body, limits, budget.limit());
    // The same body and limits give the same bytes again: exactly `total` of them, in one chunk.
    auto output = std::make_shared<ChunkedOutput>(budget, total);
    output->reserve(total);
    salvageInto(body, limits, *output);
    return output;
}

}  // namespace salvor
