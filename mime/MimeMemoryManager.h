// Allocators of decoded content: small contents on the heap, large ones in anonymous mapped
// scratch memory so that a big attachment does not sit in the process heap.
#pragma once

#include "Common/MappedRegion.h"

class CMimeBodyMemoryManager {
public:
    virtual ~CMimeBodyMemoryManager() = default;
    // Null when the block cannot be had.
    virtual unsigned char* allocateBuffer(int size);
    virtual void freeBuffer(unsigned char* block);
};

class CMimeBodyMemoryManagerFileMapping : public CMimeBodyMemoryManager {
public:
    static const int kMappedThreshold = 400000;

    unsigned char* allocateBuffer(int size) override;
    void freeBuffer(unsigned char* block) override;

private:
    Utils::Files::MappedRegion m_region;
};
