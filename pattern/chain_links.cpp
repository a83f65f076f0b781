/*
 * reset() makes one block per 64 cells plus one; index() gives each block its running count of
 * earlier marks and makes one zeroed link per mark, and bytes_for() computes the same sizes.
 */
#include "pattern/chain_links.h"

namespace pattern {

void chain_links::reset(std::size_t cells)
{
    blocks_.assign(cells / 64 + 1, block{});
    links_.clear();
}

void chain_links::index()
{
    std::uint32_t count = 0;
    for (block& b : blocks_) {
        b.before = count;
        count += static_cast<std::uint32_t>(__builtin_popcountll(b.bits));
    }
    links_.assign(count, 0);
}

std::uint64_t chain_links::bytes_for(std::uint64_t cells, std::uint64_t links)
{
    return (cells / 64 + 1) * sizeof(block) + links * sizeof(std::uint32_t);
}

}  // namespace pattern
