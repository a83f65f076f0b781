#pragma once
// Where a request's salvage puts its output under the process-wide budget: in chunks whose
// every byte is taken from the budget before it is allocated, or only counted.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Common/memory/AnonymousBlock.h"
#include "ports/salvor/OutputBudget.h"
#include "ports/salvor/Salvage.h"

namespace salvor {

// The budget had no room for the next chunk without waiting.
class BudgetShort : public std::runtime_error {
public:
    BudgetShort() : std::runtime_error("no room left in max_total_output") {}
};

// One block of output memory. A large one is mapped straight from the kernel, so that it
// goes back whole when freed: the allocator may keep large freed blocks for later, and the
// budget is about the memory the process holds.
class OutputBlock {
public:
    explicit OutputBlock(std::size_t capacity);
    OutputBlock(OutputBlock&& other) noexcept = default;
    OutputBlock& operator=(OutputBlock&&) = delete;

    char* data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_heap;
    Utils::Memory::AnonymousBlock m_mapped;
    char* m_data;  // in one of the two
    std::size_t m_capacity;
};

// The output in chunks charged to the budget; the charge goes back when the store goes.
class ChunkedOutput : public OutputSink {
public:
    // The first chunk holds `firstChunk` bytes (at least 1). Chunks come out of what reserve()
    // took first; past that each is taken with tryTake, and a refusal throws BudgetShort.
    ChunkedOutput(OutputBudget& budget, std::size_t firstChunk);
    ~ChunkedOutput() override;
    ChunkedOutput(const ChunkedOutput&) = delete;
    ChunkedOutput& operator=(const ChunkedOutput&) = delete;

    // Waits its turn in the budget until `n` bytes fit, and takes them for the chunks to come.
    void reserve(std::size_t n);

    void append(const char* bytes, std::size_t n) override;
    std::size_t size() const override { return m_size; }
    const char* tail(std::size_t want, std::size_t& got) override;

    // Calls f(bytes, n) for each stretch of the output, in order.
    template <class F>
    void forEachStretch(F f) const
    {
        for (const Chunk& c : m_chunks)
            f(c.block.data(), c.used);
    }
    // Bytes taken from the budget.
    std::size_t charged() const { return m_charged; }

private:
    struct Chunk {
        OutputBlock block;
        std::size_t used;
    };
    void addChunk();

    OutputBudget& m_budget;
    std::size_t m_charged = 0;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    std::size_t m_nextChunk;
    std::vector<Chunk> m_chunks;
    std::vector<char> m_joined;  // a tail that spans chunks, in one piece
};

// Counts the output and keeps only the history that retries need: a salvage run that holds
// no result.
class CountingOutput : public OutputSink {
public:
    CountingOutput() { m_window.reserve(2 * kHistory); }
    void append(const char* bytes, std::size_t n) override;
    std::size_t size() const override { return m_size; }
    const char* tail(std::size_t want, std::size_t& got) override;

private:
    std::size_t m_size = 0;
    std::vector<char> m_window;  // the last bytes, at least kHistory of them when there are
};

}  // namespace salvor
