/*
 * Owns a private, read-write anonymous mapping: tryMap and adopt give an empty block on failure or
 * null, the constructor throws bad_alloc instead, and moves hand the mapping over. m_size is the
 * requested size, which need not be a page multiple; the page-level helpers round it to whole
 * pages where the kernel works per page.
 */
#include "Common/memory/AnonymousBlock.h"

#include "Common/memory/PageAdvice.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace Utils {
namespace Memory {
namespace {

size_t roundUpToPage(size_t n)
{
    const size_t page = pageSize();
    // With 4096-byte pages, 5000 rounds up to 8192.
    return (n + page - 1) / page * page;
}

}  // namespace

AnonymousBlock::AnonymousBlock(size_t size, Pages pages) : AnonymousBlock(tryMap(size, pages))
{
    // A size of zero also ends here, since mmap refuses a zero length.
    if (empty())
        throw std::bad_alloc();
}

AnonymousBlock AnonymousBlock::tryMap(size_t size, Pages pages) noexcept
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (pages == Pages::populated)
        flags |= MAP_POPULATE;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (data == MAP_FAILED)
        return AnonymousBlock();
    return AnonymousBlock(static_cast<unsigned char*>(data), size);
}

AnonymousBlock AnonymousBlock::adopt(void* data, size_t size) noexcept
{
    return data == nullptr ? AnonymousBlock()
                           : AnonymousBlock(static_cast<unsigned char*>(data), size);
}

AnonymousBlock::AnonymousBlock(AnonymousBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

AnonymousBlock& AnonymousBlock::operator=(AnonymousBlock&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void AnonymousBlock::preferHugePages()
{
    if (!empty())
        Memory::preferHugePages(m_data, m_size);
}

void AnonymousBlock::prepareForWriting(size_t offset, size_t length)
{
    // Whole pages of the mapping, the partly written ones at both ends too.
    const size_t mapped = roundUpToPage(m_size);
    if (empty() || length == 0 || offset >= mapped)
        return;
    const size_t first = offset / pageSize() * pageSize();
    // The first branch clamps without computing offset + length, which could overflow; with
    // 4096-byte pages and m_size 5000, offset 4100 and length 10 give the page from 4096 to 8192.
    const size_t end = length > mapped - offset ? mapped : roundUpToPage(offset + length);
    Memory::prepareForWriting(m_data + first, end - first);
}

void AnonymousBlock::releasePages(size_t offset, size_t length)
{
    if (empty() || offset >= m_size)
        return;
    Memory::releasePages(m_data + offset, length < m_size - offset ? length : m_size - offset);
}

void AnonymousBlock::shrink(size_t size)
{
    if (size >= m_size)
        return;
    if (size == 0) {
        unmap();
        return;
    }
    // The whole pages that cover the new size stay mapped; with 4096-byte pages, shrinking 10000
    // bytes to 5000 keeps 8192 bytes and unmaps from there on.
    const size_t kept = roundUpToPage(size);
    if (kept < m_size)
        ::munmap(m_data + kept, m_size - kept);
    m_size = size;
}

unsigned char* AnonymousBlock::detach() noexcept
{
    // The caller takes over the mapping and must unmap it with a size it has kept itself.
    m_size = 0;
    return std::exchange(m_data, nullptr);
}

void AnonymousBlock::unmap() noexcept
{
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace Memory
}  // namespace Utils
