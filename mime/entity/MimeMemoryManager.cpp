/*
 * Small contents come from the heap. The mapping manager takes blocks of kMappedThreshold bytes or
 * more from the mapped-block cache and holds only one at a time, which it recognizes by address
 * when it is freed.
 */
#include "mime/entity/MimeMemoryManager.h"

#include "mime/entity/MimeMappedBlocks.h"

#include <new>

unsigned char* CMimeBodyMemoryManager::allocateBuffer(int size)
{
    if (size < 0)
        return nullptr;
    // A zero size still gets one byte, so success never gives a null pointer; failure returns null
    // instead of throwing.
    return new (std::nothrow) unsigned char[static_cast<size_t>(size) + (size == 0 ? 1 : 0)];
}

void CMimeBodyMemoryManager::freeBuffer(unsigned char* block) { delete[] block; }

CMimeBodyMemoryManagerFileMapping::~CMimeBodyMemoryManagerFileMapping() { unmap(); }

unsigned char* CMimeBodyMemoryManagerFileMapping::allocateBuffer(int size)
{
    if (size < kMappedThreshold)
        return CMimeBodyMemoryManager::allocateBuffer(size);
    // Any earlier mapped block is handed back first, so a pointer to it must no longer be used.
    unmap();
    m_mapped = mime::takeMappedBlock(static_cast<size_t>(size));
    return m_mapped.data;
}

void CMimeBodyMemoryManagerFileMapping::freeBuffer(unsigned char* block)
{
    if (block != nullptr && block == m_mapped.data) {
        unmap();
        return;
    }
    CMimeBodyMemoryManager::freeBuffer(block);
}

void CMimeBodyMemoryManagerFileMapping::unmap()
{
    mime::releaseMappedBlock(m_mapped);
    m_mapped = mime::MappedBlock();
}
