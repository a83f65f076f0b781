#pragma once
// The dictionary links of a matcher's states: for each state, the nearest state along its
// failure chain, itself excluded, that has records. Few states have one in most pattern sets,
// so only those links are stored, found by rank: one bit per cell and, per 64 cells, the count
// of the bits before them (a quarter byte per cell, and 4 bytes per link).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pattern {

class chain_links {
public:
    // Built in three steps: mark() each state that has a link, index(), then set() each link.
    void reset(std::size_t cells);
    void mark(std::uint32_t s) { blocks_[s / 64].bits |= bit(s); }
    void index();
    void set(std::uint32_t s, std::uint32_t link) { links_[slot(s)] = link; }

    bool marked(std::uint32_t s) const { return (blocks_[s / 64].bits & bit(s)) != 0; }
    // 0 for a state without a link (the root has no records on any chain).
    std::uint32_t get(std::uint32_t s) const { return marked(s) ? links_[slot(s)] : 0; }

    // What reset() and index() allocate for the given sizes, at most.
    static std::uint64_t bytes_for(std::uint64_t cells, std::uint64_t links);

private:
    struct block {
        std::uint64_t bits = 0;
        std::uint32_t before = 0;  // marked states in the blocks before this one
    };

    static std::uint64_t bit(std::uint32_t s) { return std::uint64_t{1} << (s % 64); }
    std::uint32_t slot(std::uint32_t s) const
    {
        const block& b = blocks_[s / 64];
        return b.before + static_cast<std::uint32_t>(__builtin_popcountll(b.bits & (bit(s) - 1)));
    }

    std::vector<block> blocks_ = std::vector<block>(1);
    std::vector<std::uint32_t> links_;
};

}  // namespace pattern
