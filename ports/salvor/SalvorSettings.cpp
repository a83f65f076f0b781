/*
 * Registers three count rows, each with a range and a default, whose callbacks store the parsed
 * value as size_t in the caller's SalvageLimits; only max_output has an upper bound below
 * SIZE_MAX.
 */
#include "ports/salvor/SalvorSettings.h"

#include <cstdint>

namespace salvor {

void addSettings(Utils::SettingsTable& table, SalvageLimits& limits)
{
    table
        .count("max_output", 1, kLargestMaxOutput, kDefaultMaxOutput,
               [&limits](uint64_t v) { limits.maxOutput = static_cast<std::size_t>(v); })
        .count("retry_factor", 0, SIZE_MAX, kDefaultRetryFactor,
               [&limits](uint64_t v) { limits.retryFactor = static_cast<std::size_t>(v); })
        .count("max_total_output", 1, SIZE_MAX, kDefaultMaxTotalOutput,
               [&limits](uint64_t v) { limits.maxTotalOutput = static_cast<std::size_t>(v); });
}

}  // namespace salvor
