// Allocators of decoded content: small contents on the heap, large ones in anonymous mapped
// scratch memory so that a big attachment does not sit in the process heap.
#pragma once

#include "mime/entity/MimeMappedBlocks.h"

class CMimeBodyMemoryManager {
public:
    virtual ~CMimeBodyMemoryManager() = default;
    // Null when the block cannot be had.
    virtual unsigned char* allocateBuffer(int size);
    virtual void freeBuffer(unsigned char* block);
};

// Large blocks are private anonymous mappings (MimeMappedBlocks.h): nothing is written to a
// file, and they never sit in the heap.
class CMimeBodyMemoryManagerFileMapping : public CMimeBodyMemoryManager {
public:
    static const int kMappedThreshold = 400000;

    CMimeBodyMemoryManagerFileMapping() = default;
    ~CMimeBodyMemoryManagerFileMapping() override;
    CMimeBodyMemoryManagerFileMapping(const CMimeBodyMemoryManagerFileMapping&) = delete;
    CMimeBodyMemoryManagerFileMapping& operator=(const CMimeBodyMemoryManagerFileMapping&) = delete;

    unsigned char* allocateBuffer(int size) override;
    void freeBuffer(unsigned char* block) override;

private:
    void unmap();

    mime::MappedBlock m_mapped;
};
