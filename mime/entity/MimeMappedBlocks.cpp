#include "mime/entity/MimeMappedBlocks.h"

#include <sys/mman.h>

#include <mutex>
#include <vector>

namespace mime {
namespace {

// At most this much released memory stays mapped for reuse, in at most this many blocks.
constexpr size_t kCachedBytes = 32u << 20;
constexpr size_t kCachedBlocks = 8;

class BlockCache {
public:
    // The smallest kept block that holds `size` bytes without wasting more than as much again.
    MappedBlock take(size_t size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t best = m_blocks.size();
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            const size_t have = m_blocks[i].size;
            if (have >= size && have / 2 <= size && (best == m_blocks.size() || have < m_blocks[best].size)) best = i;
        }
        if (best == m_blocks.size()) return MappedBlock();
        MappedBlock block = m_blocks[best];
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(best));
        m_bytes -= block.size;
        return block;
    }

    void keep(const MappedBlock& block)
    {
        std::vector<MappedBlock> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_blocks.push_back(block);
            m_bytes += block.size;
            // The oldest blocks go first.
            while (m_bytes > kCachedBytes || m_blocks.size() > kCachedBlocks) {
                dropped.push_back(m_blocks.front());
                m_bytes -= m_blocks.front().size;
                m_blocks.erase(m_blocks.begin());
            }
        }
        for (const MappedBlock& old : dropped) ::munmap(old.data, old.size);
    }

private:
    std::mutex m_lock;
    std::vector<MappedBlock> m_blocks;
    size_t m_bytes = 0;
};

// Never destroyed: contents may be released while the process ends.
BlockCache& cache()
{
    static BlockCache* const s_cache = new BlockCache;
    return *s_cache;
}

}  // namespace

MappedBlock takeMappedBlock(size_t size)
{
    MappedBlock block = cache().take(size);
    if (block.data != nullptr) return block;
    // The decoder writes the whole block at once: the pages are faulted in by one call, not one
    // trap per page.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (data == MAP_FAILED) return MappedBlock();
    block.data = static_cast<unsigned char*>(data);
    block.size = size;
    return block;
}

void releaseMappedBlock(const MappedBlock& block)
{
    if (block.data == nullptr) return;
    if (block.size > kCachedBytes) {
        ::munmap(block.data, block.size);
        return;
    }
    cache().keep(block);
}

}  // namespace mime
