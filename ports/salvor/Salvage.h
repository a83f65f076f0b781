#pragma once
// The salvaging inflater: gathers every byte that can be inflated from a gzip body that
// may be truncated or damaged.

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace salvor {

constexpr std::size_t kDefaultMaxOutput = std::size_t(256) << 20;
constexpr std::size_t kDefaultMaxTotalOutput = std::size_t(1) << 30;
constexpr std::size_t kDefaultRetryFactor = 64;
constexpr std::size_t kRetryBase = std::size_t(1) << 20;

struct SalvageLimits {
    // Largest result a request may produce.
    std::size_t maxOutput = kDefaultMaxOutput;
    // Most result bytes all requests of the process hold at once (the port's OutputBudget).
    std::size_t maxTotalOutput = kDefaultMaxTotalOutput;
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
    std::size_t members = 0;    // gzip members whose header was read
    std::size_t retries = 0;    // retry positions that failed
    std::size_t resyncs = 0;    // retry positions that were taken up
    std::size_t retryWork = 0;  // charge of the failed retries against the budget
    bool budgetSpent = false;   // the walk stopped because the budget ran out
};

// The result would be larger than SalvageLimits::maxOutput.
class OutputTooLarge : public std::length_error {
public:
    explicit OutputTooLarge(std::size_t limit);
    std::size_t limit() const { return m_limit; }

private:
    std::size_t m_limit;
};

// Where a salvage run puts what it gathers.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Appends bytes; may throw to stop the run (the bytes are then not kept).
    virtual void append(const char* bytes, std::size_t n) = 0;
    virtual std::size_t size() const = 0;
    // Up to `want` of the last bytes appended, in one piece: the history a retry starts with.
    // `got` receives their number; the pointer stays valid until the next append.
    virtual const char* tail(std::size_t want, std::size_t& got) = 0;
};

// Deflate's window: the most history a retry uses.
constexpr std::size_t kHistory = 32768;

// Gathers into `sink` everything that can be inflated from the body. The run is the same
// for the same body and limits, whatever the sink: the same bytes in the same pieces.
void salvageInto(const std::vector<char>& body, const SalvageLimits& limits, OutputSink& sink,
                 SalvageReport* report = nullptr);

std::vector<char> salvageInflate(const std::vector<char>& body, const SalvageLimits& limits = {},
                                 SalvageReport* report = nullptr);

// A guess of the result's size for reserving room: the ISIZE field that ends a whole body,
// bounded by what deflate can make of the body and by `maxOutput`.
std::size_t expectedOutput(const std::vector<char>& body, std::size_t maxOutput);

}  // namespace salvor
