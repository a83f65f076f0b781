#include "nif/bloomset/src/level_memory.h"

#include "Common/memory/PageAdvice.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace bloomset {

namespace {

size_t round_up(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

} // namespace

level_memory::level_memory(size_t size) : m_size(size)
{
    if (size == 0)
        return;
    if (size < mapped_from) {
        m_data = static_cast<uint8_t*>(std::calloc(size, 1));
        if (m_data == nullptr)
            throw std::bad_alloc();
        m_heap = true;
        return;
    }
    const size_t mapped = round_up(size, Utils::Memory::pageSize());
    void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<uint8_t*>(block);
    m_mapped = mapped;
}

level_memory::level_memory(size_t size, uint8_t* place) : level_memory(size < mapped_from ? 0 : size)
{
    if (size >= mapped_from || size == 0)
        return;
    std::memset(place, 0, size);
    m_data = place;
    m_size = size;
}

level_memory::~level_memory()
{
    if (m_heap)
        std::free(m_data);
    else if (m_mapped != 0)
        ::munmap(m_data, m_mapped);
}

void level_memory::prepare_write(size_t offset, size_t length)
{
    if (m_heap || length == 0 || offset >= m_mapped)
        return;
    // Whole pages of the mapping, the partly written ones at both ends too.
    const size_t page = Utils::Memory::pageSize();
    const size_t first = offset / page * page;
    const size_t end = round_up(offset + length, page);
    Utils::Memory::prepareForWriting(m_data + first, (end < m_mapped ? end : m_mapped) - first);
}

bool level_memory::release_some(size_t most)
{
    if (m_heap) {
        std::free(m_data);
        m_heap = false;
        m_data = nullptr;
        return true;
    }
    if (m_mapped == 0)
        return true;
    const size_t page = Utils::Memory::pageSize();
    size_t cut = most / page * page;
    if (cut == 0)
        cut = page;
    if (cut > m_mapped)
        cut = m_mapped;
    ::munmap(m_data + (m_mapped - cut), cut);
    m_mapped -= cut;
    return m_mapped == 0;
}

} // namespace bloomset
