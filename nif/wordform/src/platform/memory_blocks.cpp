#include "nif/wordform/src/platform/memory_blocks.h"

#include <sys/mman.h>

#include <cstdlib>

namespace wordform {
namespace {

// Below this, blocks come from the allocator (many small levels must not use up mappings).
constexpr size_t mapped_from = size_t(1) << 20;

}  // namespace

uint8_t* allocate_block(size_t bytes, block_fill fill)
{
    if (bytes < mapped_from) {
        void* p = fill == block_fill::zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
        return static_cast<uint8_t*>(p);
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    return static_cast<uint8_t*>(p);
}

void release_block(uint8_t* memory, size_t bytes)
{
    if (memory == nullptr)
        return;
    if (bytes < mapped_from)
        std::free(memory);
    else
        ::munmap(memory, bytes);
}

}  // namespace wordform
