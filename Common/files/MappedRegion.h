// Views of mapped files: a mapped byte range (MappedRegion, copies share one mapping) and
// windows into it (MappedRegionPart), behind one small interface.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/interprocess/mapped_region.hpp>

#include "Common/files/FileMappingHandle.h"

namespace Utils {
namespace Files {

class FileMapping;
class MappedRegionPart;

// Implementations are held by value and never deleted through this interface.
class MappedRegionAbstact {
public:
    virtual bool isValid() const = 0;
    virtual char* data() = 0;
    virtual const char* data() const = 0;
    virtual uint64_t size() const = 0;
    virtual uint64_t offset() const = 0;
    virtual void close() = 0;
    virtual MappedRegionPart regionPart(unsigned int offset, unsigned int size) = 0;

protected:
    MappedRegionAbstact() = default;
    MappedRegionAbstact(const MappedRegionAbstact&) = default;
    MappedRegionAbstact& operator=(const MappedRegionAbstact&) = default;
    ~MappedRegionAbstact() = default;
};

class MappedRegion : public MappedRegionAbstact {
public:
    // One mapped range; unmapped when the last region or part holding it lets go, and only
    // then is the file released.
    class MappedRegionBlock {
    public:
        MappedRegionBlock(std::shared_ptr<FileMappingHandleWrapper> owner, uint64_t offset,
                          boost::interprocess::mapped_region& region, unsigned int access);
        // No mapped bytes: the address is that of a shared zero byte, the length 0.
        MappedRegionBlock(std::shared_ptr<FileMappingHandleWrapper> owner, uint64_t offset,
                          unsigned int access);
        ~MappedRegionBlock();
        MappedRegionBlock(const MappedRegionBlock&) = delete;
        MappedRegionBlock& operator=(const MappedRegionBlock&) = delete;

        char* m_data;
        uint64_t m_size;
        uint64_t m_offset;
        std::shared_ptr<FileMappingHandleWrapper> m_owner;
        unsigned int m_access;
        boost::interprocess::mapped_region m_region;
    };

    MappedRegion() = default;
    MappedRegion(const MappedRegion&) = default;
    MappedRegion& operator=(const MappedRegion&) = default;
    ~MappedRegion() = default;
    // Takes over `region`, a range mapped from `mapping`'s file at `offset`.
    MappedRegion(FileMapping* mapping, unsigned long long offset,
                 boost::interprocess::mapped_region& region, unsigned int access);
    // A valid region of no bytes at `offset` of the mapping's file: an empty file is an input
    // like any other, yet nothing can be mapped from it.
    MappedRegion(FileMapping* mapping, unsigned long long offset, unsigned int access);

    MappedRegion dup() const { return *this; }
    void swap(MappedRegion& other) { m_block.swap(other.m_block); }

    bool isValid() const override;
    char* data() override;
    const char* data() const override;
    uint64_t size() const override;
    uint64_t offset() const override;
    void close() override;
    // A window of the region, or an empty part when it does not lie within.
    MappedRegionPart regionPart(unsigned int offset, unsigned int size) override;

private:
    std::shared_ptr<MappedRegionBlock> m_block;
};

// Plain memory seen through the region interface; offset is always 0.
class MappedRegionMemory : public MappedRegionAbstact {
public:
    MappedRegionMemory() = default;
    MappedRegionMemory(char* data, uint64_t size) : m_data(data), m_size(size) {}
    MappedRegionMemory(const MappedRegionMemory&) = default;
    MappedRegionMemory& operator=(const MappedRegionMemory&) = default;
    ~MappedRegionMemory() = default;

    bool isValid() const override { return m_data != nullptr; }
    char* data() override { return m_data; }
    const char* data() const override { return m_data; }
    uint64_t size() const override { return m_size; }
    uint64_t offset() const override { return 0; }
    void close() override {}
    MappedRegionPart regionPart(unsigned int offset, unsigned int size) override;

private:
    char* m_data = nullptr;
    uint64_t m_size = 0;
};

// A window into a region or a memory block; it holds the region's mapping alive.
class MappedRegionPart : public MappedRegionAbstact {
public:
    MappedRegionPart() = default;
    // The window as given; the caller makes sure that it lies within the source.
    MappedRegionPart(const MappedRegion& region, unsigned int offset, unsigned long long size);
    MappedRegionPart(const MappedRegionMemory& memory, unsigned int offset,
                     unsigned long long size);
    // A copy views the same window of the same region; a part backed by memory is not copied.
    MappedRegionPart(const MappedRegionPart& other);
    MappedRegionPart& operator=(const MappedRegionPart& other);
    ~MappedRegionPart() = default;

    // Shares the source and takes the window when it lies within; false leaves the part as it was.
    bool attach(const MappedRegion& region, unsigned int offset, unsigned long long size);
    bool attach(const MappedRegionMemory& memory, unsigned int offset, unsigned long long size);

    bool isValid() const override;
    char* data() override;
    const char* data() const override;
    uint64_t size() const override { return m_size; }
    uint64_t offset() const override { return m_offset; }
    uint64_t offsetInFile() const;
    void close() override;
    // The same call on the source with the offset taken relative to this window.
    MappedRegionPart regionPart(unsigned int offset, unsigned int size) override;

private:
    MappedRegion m_region;
    MappedRegionMemory m_memory;
    uint32_t m_offset = 0;
    uint64_t m_size = 0;
};

}  // namespace Files
}  // namespace Utils
