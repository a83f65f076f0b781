#include "nif/wordform/src/platform/memory_blocks.h"

#include "Common/memory/AnonymousBlock.h"

#include <cstdlib>

namespace wordform {
namespace {

// Below this, blocks come from the allocator (many small levels must not use up mappings).
constexpr size_t mapped_from = size_t(1) << 20;

using Utils::Memory::AnonymousBlock;

}  // namespace

uint8_t* allocate_block(size_t bytes, block_fill fill)
{
    if (bytes < mapped_from) {
        void* p = fill == block_fill::zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
        return static_cast<uint8_t*>(p);
    }
    // Its owners hold it by its address and size until release_block.
    return AnonymousBlock::tryMap(bytes).detach();
}

void release_block(uint8_t* memory, size_t bytes)
{
    if (memory == nullptr)
        return;
    if (bytes < mapped_from)
        std::free(memory);
    else
        AnonymousBlock::adopt(memory, bytes);  // unmapped as it goes
}

}  // namespace wordform
