#include "mime/entity/MimeMappedBlocks.h"

#include <sys/mman.h>

#include "Common/memory/ReuseCache.h"

namespace mime {
namespace {

// At most this much released memory stays mapped for reuse, in at most this many blocks.
constexpr size_t kCachedBytes = 32u << 20;
constexpr size_t kCachedBlocks = 8;

struct MappedTraits {
    static size_t bytes(const MappedBlock& block) { return block.size; }
    static void release(MappedBlock& block)
    {
        if (block.data != nullptr) ::munmap(block.data, block.size);
        block = MappedBlock();
    }
};

typedef Utils::ReuseCache<MappedBlock, MappedTraits> BlockCache;

// Never destroyed: contents may be released while the process ends.
BlockCache& cache()
{
    static BlockCache* const s_cache = new BlockCache(kCachedBytes, kCachedBlocks);
    return *s_cache;
}

}  // namespace

MappedBlock takeMappedBlock(size_t size)
{
    MappedBlock block;
    if (cache().take(size, block)) return block;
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
    MappedBlock kept = block;
    cache().keep(std::move(kept));
}

}  // namespace mime
