/*
 * Hands out blocks for decoded content. The base class uses the heap, and the derived class serves
 * requests of kMappedThreshold bytes or more from one anonymous private mapping and smaller ones
 * from the heap. A block must go back through freeBuffer of the same object, which tells the
 * mapped block from heap blocks by its address.
 */
#include "mime/MimeMemoryManager.h"

#include <sys/mman.h>

#include <new>

unsigned char* CMimeBodyMemoryManager::allocateBuffer(int size)
{
    if (size < 0) return nullptr;
    // A zero size still gets a one-byte block.
    return new (std::nothrow) unsigned char[static_cast<size_t>(size) + (size == 0 ? 1 : 0)];
}

void CMimeBodyMemoryManager::freeBuffer(unsigned char* block) { delete[] block; }

CMimeBodyMemoryManagerFileMapping::~CMimeBodyMemoryManagerFileMapping() { unmap(); }

unsigned char* CMimeBodyMemoryManagerFileMapping::allocateBuffer(int size)
{
    if (size < kMappedThreshold) return CMimeBodyMemoryManager::allocateBuffer(size);
    // Only one mapped block is held at a time: a new large request releases the previous one.
    unmap();
    // The decoder writes the whole block at once: the pages are faulted in by one call, not one
    // trap per page.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE;
    void* block = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, flags, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    m_mapped = static_cast<unsigned char*>(block);
    m_mappedSize = static_cast<size_t>(size);
    return m_mapped;
}

void CMimeBodyMemoryManagerFileMapping::freeBuffer(unsigned char* block)
{
    if (block != nullptr && block == m_mapped) {
        unmap();
        return;
    }
    CMimeBodyMemoryManager::freeBuffer(block);
}

void CMimeBodyMemoryManagerFileMapping::unmap()
{
    if (m_mapped != nullptr) ::munmap(m_mapped, m_mappedSize);
    m_mapped = nullptr;
    m_mappedSize = 0;
}
