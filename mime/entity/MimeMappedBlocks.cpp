#include "mime/entity/MimeMappedBlocks.h"

#include "Common/memory/AnonymousBlock.h"
#include "Common/memory/ReuseCache.h"

namespace mime {
namespace {

// At most this much released memory stays mapped for reuse, in at most this many blocks.
constexpr size_t kCachedBytes = 32u << 20;
constexpr size_t kCachedBlocks = 8;

using Utils::Memory::AnonymousBlock;

struct MappedTraits {
    static size_t bytes(const AnonymousBlock& block) { return block.size(); }
    static void release(AnonymousBlock& block) { block = AnonymousBlock(); }
};

typedef Utils::ReuseCache<AnonymousBlock, MappedTraits> BlockCache;

// Never destroyed: contents may be released while the process ends.
BlockCache& cache()
{
    static BlockCache* const s_cache = new BlockCache(kCachedBytes, kCachedBlocks);
    return *s_cache;
}

}  // namespace

MappedBlock takeMappedBlock(size_t size)
{
    AnonymousBlock block;
    // The decoder writes the whole block at once: the pages are faulted in by one call, not one
    // trap per page.
    if (!cache().take(size, block))
        block = AnonymousBlock::tryMap(size, AnonymousBlock::Pages::populated);
    // The caller holds it by its address until it hands it back.
    MappedBlock taken;
    taken.size = block.size();
    taken.data = block.detach();
    return taken;
}

void releaseMappedBlock(const MappedBlock& block)
{
    if (block.data == nullptr)
        return;
    cache().keep(AnonymousBlock::adopt(block.data, block.size));
}

}  // namespace mime
