#pragma once
// The fragments seen so far in one scan. The bits are kept per thread and only the
// words a scan touched are cleared afterwards, so a check allocates nothing once warm.
#include <cstdint>
#include <memory>
#include <vector>

namespace pattern {

class fragment_set {
public:
    // Makes room for ids 1..max_id; the set must be empty.
    void reserve(std::uint32_t max_id);
    void insert(std::uint32_t id)
    {
        const std::uint32_t bit = id - 1;
        if (id == 0 || bit / 64 >= words_.size())
            return;
        std::uint64_t& w = words_[bit / 64];
        if (w == 0)
            touched_.push_back(bit / 64);
        w |= std::uint64_t{1} << (bit % 64);
    }
    bool contains(std::uint32_t id) const
    {
        const std::uint32_t bit = id - 1;
        if (id == 0 || bit / 64 >= words_.size())
            return false;
        return (words_[bit / 64] >> (bit % 64)) & 1u;
    }
    void clear();

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> touched_;
};

// What a scan keeps: every fragment seen, and those seen as a prefix of the text.
struct scan_sets {
    fragment_set seen;
    fragment_set seen_at_start;
};

// Lends the calling thread's sets for one scan and empties them when the scan ends.
// A nested scan on the same thread gets sets of its own.
class scan_sets_lease {
public:
    explicit scan_sets_lease(std::uint32_t max_id);
    ~scan_sets_lease();
    scan_sets_lease(const scan_sets_lease&) = delete;
    scan_sets_lease& operator=(const scan_sets_lease&) = delete;

    scan_sets& sets() { return *sets_; }

private:
    std::unique_ptr<scan_sets> own_;
    scan_sets* sets_ = nullptr;
    bool borrowed_ = false;
};

}  // namespace pattern
