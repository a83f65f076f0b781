/*
 * Owns one level's zero-filled bytes in one of three forms. Below mapped_from they come from
 * calloc, or from bytes the owner supplies. From mapped_from on they are a page-rounded anonymous
 * mapping. m_heap marks the only case the destructor frees. release_some empties a heap block at
 * once and trims a mapping from its end a page multiple at a time. It reports true once nothing is
 * left.
 */
#include "nif/bloomset/src/level_memory.h"

#include "Common/memory/PageAdvice.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace bloomset {

namespace {

// With a unit of 4096, 5000 rounds to 8192 and 4096 stays 4096.
size_t round_up(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

level_memory::level_memory(size_t size) : m_size(size)
{
    if (size == 0)
        return;
    // calloc returns zeroed bytes, so small levels need no memset.
    if (size < mapped_from) {
        m_data = static_cast<uint8_t*>(std::calloc(size, 1));
        if (m_data == nullptr)
            throw std::bad_alloc();
        m_heap = true;
        return;
    }
    // Fresh anonymous pages read as zero. The mapping may be larger than m_size because it is
    // rounded to whole pages.
    m_mapped = Utils::Memory::AnonymousBlock(round_up(size, Utils::Memory::pageSize()));
    m_data = m_mapped.data();
}

// A small or empty level delegates with size 0, so nothing is allocated and m_heap stays false.
// The owner's bytes are then never freed here.
level_memory::level_memory(size_t size, uint8_t* place)
    : level_memory(size < mapped_from ? 0 : size)
{
    // A large level was already mapped by the delegated constructor, and `place` is left
    // untouched.
    if (size >= mapped_from || size == 0)
        return;
    std::memset(place, 0, size);
    m_data = place;
    m_size = size;
}

level_memory::~level_memory()
{
    // Placed bytes belong to their owner, and a mapping is held by m_mapped, so only a calloc
    // block is freed here.
    if (m_heap)
        std::free(m_data);
}

void level_memory::prepare_write(size_t offset, size_t length)
{
    m_mapped.prepareForWriting(offset, length);
}

bool level_memory::release_some(size_t most)
{
    if (m_heap) {
        std::free(m_data);
        m_heap = false;
        m_data = nullptr;
        return true;
    }
    if (m_mapped.empty())
        return true;
    // From the end, whole pages at a time.
    const size_t page = Utils::Memory::pageSize();
    // With 4096-byte pages, most = 10000 trims 8192 bytes. Most = 100 still trims one page, so
    // every call makes progress.
    size_t cut = most / page * page;
    if (cut == 0)
        cut = page;
    // A cut at least as large as the mapping shrinks it to zero, which ends the release.
    m_mapped.shrink(cut < m_mapped.size() ? m_mapped.size() - cut : 0);
    return m_mapped.empty();
}

}  // namespace bloomset
