// Released blocks of memory kept for the next request of about the same size, so that a steady
// stream of large requests writes into warm pages instead of faulting in fresh ones. The cache
// keeps at most a given number of bytes in a given number of blocks; the oldest go first, and
// whatever does not fit is released at once.
//
// Traits give a block's size in bytes (`static size_t bytes(const Block&)`) and release it
// (`static void release(Block&)`); an empty block has size 0.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace Utils {

template <class Block, class Traits>
class ReuseCache {
public:
    ReuseCache(size_t maxBytes, size_t maxBlocks) : m_maxBytes(maxBytes), m_maxBlocks(maxBlocks) {}
    ~ReuseCache() { clear(); }
    ReuseCache(const ReuseCache&) = delete;
    ReuseCache& operator=(const ReuseCache&) = delete;

    // The smallest kept block of at least `size` bytes that wastes no more than as much again;
    // false, `out` untouched, when none fits.
    bool take(size_t size, Block& out)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t best = m_blocks.size();
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const size_t have = Traits::bytes(m_blocks[i]);
            if (have >= size && have / 2 <= size &&
                (best == m_blocks.size() || have < Traits::bytes(m_blocks[best])))
                best = i;
        }
        if (best == m_blocks.size())
            return false;
        out = std::move(m_blocks[best]);
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(best));
        m_bytes -= Traits::bytes(out);
        return true;
    }

    // Keeps the block for reuse while the cache has room; the oldest blocks make way.
    void keep(Block&& block)
    {
        const size_t size = Traits::bytes(block);
        if (size == 0)
            return;
        if (size > m_maxBytes || m_maxBlocks == 0) {
            Traits::release(block);
            return;
        }
        std::vector<Block> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_blocks.push_back(std::move(block));
            m_bytes += size;
            while (m_bytes > m_maxBytes || m_blocks.size() > m_maxBlocks) {
                m_bytes -= Traits::bytes(m_blocks.front());
                dropped.push_back(std::move(m_blocks.front()));
                m_blocks.erase(m_blocks.begin());
            }
        }
        for (Block& old : dropped)
            Traits::release(old);
    }

    void clear()
    {
        std::vector<Block> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            dropped.swap(m_blocks);
            m_bytes = 0;
        }
        for (Block& old : dropped)
            Traits::release(old);
    }

    size_t keptBytes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bytes;
    }

private:
    const size_t m_maxBytes;
    const size_t m_maxBlocks;
    mutable std::mutex m_lock;
    std::vector<Block> m_blocks;
    size_t m_bytes = 0;
};

}  // namespace Utils
