#pragma once
// The bytes of inflated output that all requests of the process may hold at once
// (max_total_output). A request takes room before it allocates and gives it back when its
// reply has been written.
//
// Room is handed out in turn: take() waits its turn in a queue, and tryTake() never jumps
// that queue, so a large request that waits is not passed over for ever by smaller ones.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace salvor {

class OutputBudget {
public:
    explicit OutputBudget(std::size_t limit) : m_limit(limit) {}
    OutputBudget(const OutputBudget&) = delete;
    OutputBudget& operator=(const OutputBudget&) = delete;

    std::size_t limit() const { return m_limit; }
    std::size_t held() const;
    // Requests waiting their turn in take().
    std::uint64_t waiting() const;

    // Takes `n` bytes when they fit now and nobody is waiting; false, taking nothing, otherwise.
    bool tryTake(std::size_t n);
    // Waits its turn and until `n` bytes fit, then takes them. `n` must not exceed the limit.
    void take(std::size_t n);
    void give(std::size_t n);

private:
    bool fits(std::size_t n) const { return n <= m_limit - m_held; }

    const std::size_t m_limit;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_held = 0;
    std::uint64_t m_nextTicket = 0;  // the turn the next waiter gets
    std::uint64_t m_serving = 0;     // the turn whose waiter may take now
};

}  // namespace salvor
