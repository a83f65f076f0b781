#pragma once
// The salvaging inflater: gathers every byte that can be inflated from a gzip body that
// may be truncated or damaged.

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace salvor {

constexpr std::size_t kDefaultMaxOutput = std::size_t(256) << 20;
constexpr std::size_t kDefaultRetryFactor = 64;
constexpr std::size_t kRetryBase = std::size_t(1) << 20;

struct SalvageLimits {
    // Largest result a request may produce.
    std::size_t maxOutput = kDefaultMaxOutput;
    // Input bytes that failing retries may consume: retryFactor times the body size plus
    // retryBase; when spent, the walk stops and what was gathered is answered.
    std::size_t retryFactor = kDefaultRetryFactor;
    std::size_t retryBase = kRetryBase;
    // Retries start with the last 32 KiB gathered as their history, so that back-references
    // behind a damaged stretch resolve. Off only to measure what it brings.
    bool retryHistory = true;
};

// What a salvage run did, for tests and measurements.
struct SalvageReport {
    std::size_t members = 0;      // gzip members whose header was read
    std::size_t retries = 0;      // retry positions that failed
    std::size_t resyncs = 0;      // retry positions that were taken up
    std::size_t retryWork = 0;    // charge of the failed retries against the budget
    bool budgetSpent = false;     // the walk stopped because the budget ran out
};

// The result would be larger than SalvageLimits::maxOutput.
class OutputTooLarge : public std::length_error {
public:
    explicit OutputTooLarge(std::size_t limit);
    std::size_t limit() const { return m_limit; }

private:
    std::size_t m_limit;
};

std::vector<char> salvageInflate(const std::vector<char>& body, const SalvageLimits& limits = {},
                                 SalvageReport* report = nullptr);

}  // namespace salvor
