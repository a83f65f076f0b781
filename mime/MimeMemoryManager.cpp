#include "mime/MimeMemoryManager.h"

#include "Common/FileMapping.h"

#include <new>

unsigned char* CMimeBodyMemoryManager::allocateBuffer(int size)
{
    if (size < 0) return nullptr;
    return new (std::nothrow) unsigned char[static_cast<size_t>(size) + (size == 0 ? 1 : 0)];
}

void CMimeBodyMemoryManager::freeBuffer(unsigned char* block) { delete[] block; }

unsigned char* CMimeBodyMemoryManagerFileMapping::allocateBuffer(int size)
{
    if (size < kMappedThreshold) return CMimeBodyMemoryManager::allocateBuffer(size);
    Utils::Files::FileMapping mapping;
    if (!mapping.openInPagefile(static_cast<unsigned>(size), Utils::Files::FileMapping::ReadWriteAll)) return nullptr;
    Utils::Files::MappedRegion region = mapping.region(0, 0, Utils::Files::FileMapping::ReadWriteAll);
    if (!region.isValid() || region.size() < static_cast<uint64_t>(size)) return nullptr;
    m_region = region;
    return reinterpret_cast<unsigned char*>(m_region.data());
}

void CMimeBodyMemoryManagerFileMapping::freeBuffer(unsigned char* block)
{
    if (m_region.isValid()) {
        m_region.close();
        m_region = Utils::Files::MappedRegion();
        return;
    }
    CMimeBodyMemoryManager::freeBuffer(block);
}
