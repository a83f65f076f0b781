/*
 * Implements the region views. A MappedRegion is a shared pointer to one MappedRegionBlock that
 * owns the Boost mapping and the file handle, so copies are cheap and the last one unmaps. A
 * MappedRegionPart holds either a MappedRegion or a MappedRegionMemory, never both, plus an offset
 * and size relative to that source; data() prefers the memory source. Every bounds check goes
 * through windowFits.
 */
#include "Common/files/MappedRegion.h"

#include <limits>
#include <utility>

#include "Common/files/FileMapping.h"

namespace Utils {
namespace Files {

namespace {

// offset + size within `limit`, computed so that it cannot wrap.
bool windowFits(uint64_t offset, uint64_t size, uint64_t limit)
{
    // Example: offset 10, size 20 and limit 25 fail, since 20 exceeds 25 - 10; a plain sum of
    // offset and size could wrap and pass.
    return offset <= limit && size <= limit - offset;
}

// The address of every zero-length region; never written through, since its size is 0.
char kNoBytes[1] = {0};

}  // namespace

// ---- MappedRegion ----

MappedRegion::MappedRegionBlock::MappedRegionBlock(std::shared_ptr<FileMappingHandleWrapper> owner,
                                                   uint64_t offset,
                                                   boost::interprocess::mapped_region& region,
                                                   unsigned int access)
    : m_data(static_cast<char*>(region.get_address())), m_size(region.get_size()), m_offset(offset),
      m_owner(std::move(owner)), m_access(access), m_region(std::move(region))
{
}

MappedRegion::MappedRegionBlock::MappedRegionBlock(std::shared_ptr<FileMappingHandleWrapper> owner,
                                                   uint64_t offset, unsigned int access)
    : m_data(kNoBytes), m_size(0), m_offset(offset), m_owner(std::move(owner)), m_access(access)
{
}

MappedRegion::MappedRegionBlock::~MappedRegionBlock()
{
    // Unmap before the file is let go (and, for delete-on-close, removed).
    boost::interprocess::mapped_region().swap(m_region);
    m_owner.reset();
}

// A null mapping leaves the block without an owner: the bytes stay mapped while the block lives,
// but nothing holds the file.
MappedRegion::MappedRegion(FileMapping* mapping, unsigned long long offset,
                           boost::interprocess::mapped_region& region, unsigned int access)
    : m_block(std::make_shared<MappedRegionBlock>(
          mapping ? mapping->handle() : std::shared_ptr<FileMappingHandleWrapper>(), offset, region,
          access))
{
}

// A default region has no block and is invalid; a zero-length block points at kNoBytes, so an
// empty file still yields a valid region.
bool MappedRegion::isValid() const { return m_block && m_block->m_data != nullptr; }

char* MappedRegion::data() { return m_block ? m_block->m_data : nullptr; }

const char* MappedRegion::data() const { return m_block ? m_block->m_data : nullptr; }

uint64_t MappedRegion::size() const { return m_block ? m_block->m_size : 0; }

uint64_t MappedRegion::offset() const { return m_block ? m_block->m_offset : 0; }

// Drops only this copy's share; the mapping stays while any other region or part holds the block.
void MappedRegion::close() { m_block.reset(); }

// The window is relative to the region's start, not the file's: in a region of 100 bytes, (90, 10)
// fits and (90, 11) yields an invalid part.
MappedRegionPart MappedRegion::regionPart(unsigned int offset, unsigned int size)
{
    if (!isValid() || !windowFits(offset, size, this->size()))
        return MappedRegionPart();
    return MappedRegionPart(*this, offset, size);
}

MappedRegion::MappedRegion(FileMapping* mapping, unsigned long long offset, unsigned int access)
    : m_block(std::make_shared<MappedRegionBlock>(
          mapping ? mapping->handle() : std::shared_ptr<FileMappingHandleWrapper>(), offset,
          access))
{
}

// ---- MappedRegionMemory ----

MappedRegionPart MappedRegionMemory::regionPart(unsigned int offset, unsigned int size)
{
    // Out of range gives a zero-byte part at 0 on this memory. That part is still valid when the
    // memory is, whereas MappedRegion returns an invalid part.
    if (!windowFits(offset, size, m_size))
        return MappedRegionPart(*this, 0, 0);
    return MappedRegionPart(*this, offset, size);
}

// ---- MappedRegionPart ----

MappedRegionPart::MappedRegionPart(const MappedRegion& region, unsigned int offset,
                                   unsigned long long size)
    : m_region(region), m_offset(offset), m_size(size)
{
}

MappedRegionPart::MappedRegionPart(const MappedRegionMemory& memory, unsigned int offset,
                                   unsigned long long size)
    : m_memory(memory), m_offset(offset), m_size(size)
{
}

// The copy goes through attach with the region alone, so a source without a valid region leaves
// this part empty.
MappedRegionPart::MappedRegionPart(const MappedRegionPart& other) : MappedRegionAbstact()
{
    attach(other.m_region, other.m_offset, other.m_size);
}

MappedRegionPart& MappedRegionPart::operator=(const MappedRegionPart& other)
{
    if (this == &other)
        return *this;
    // Memory is tested first, as in data(). When the other part is empty, both attach calls refuse
    // it and this part keeps what it held.
    if (other.m_memory.isValid())
        attach(other.m_memory, other.m_offset, other.m_size);
    else
        attach(other.m_region, other.m_offset, other.m_size);
    return *this;
}

bool MappedRegionPart::attach(const MappedRegion& region, unsigned int offset,
                              unsigned long long size)
{
    if (!region.isValid() || !windowFits(offset, size, region.size()))
        return false;
    m_region = region;
    // Needed because data() checks the memory first and would otherwise keep reading the old
    // block.
    m_memory = MappedRegionMemory();
    m_offset = offset;
    m_size = size;
    return true;
}

bool MappedRegionPart::attach(const MappedRegionMemory& memory, unsigned int offset,
                              unsigned long long size)
{
    if (!memory.isValid() || !windowFits(offset, size, memory.size()))
        return false;
    m_memory = memory;
    m_region.close();
    m_offset = offset;
    m_size = size;
    return true;
}

bool MappedRegionPart::isValid() const { return m_region.isValid() || m_memory.isValid(); }

char* MappedRegionPart::data()
{
    if (m_memory.isValid())
        return m_memory.data() + m_offset;
    return m_region.isValid() ? m_region.data() + m_offset : nullptr;
}

const char* MappedRegionPart::data() const
{
    if (m_memory.isValid())
        return m_memory.data() + m_offset;
    return m_region.isValid() ? m_region.data() + m_offset : nullptr;
}

// For a memory part m_region is empty and reports 0, so this yields the offset within the memory
// block.
uint64_t MappedRegionPart::offsetInFile() const { return m_region.offset() + m_offset; }

void MappedRegionPart::close()
{
    m_region.close();
    m_memory = MappedRegionMemory();
    m_offset = 0;
    m_size = 0;
}

MappedRegionPart MappedRegionPart::regionPart(unsigned int offset, unsigned int size)
{
    // The offset is relative to this window; a sum beyond 32 bits lies past any window.
    const uint64_t absolute = uint64_t(offset) + m_offset;
    if (absolute > std::numeric_limits<unsigned int>::max())
        return MappedRegionPart();
    // Only the source's bounds limit the new window: in a part at 100 of 10 bytes, regionPart(5,
    // 50) views source bytes 105 to 155 when the source holds them.
    if (m_memory.isValid())
        return m_memory.regionPart(static_cast<unsigned int>(absolute), size);
    return m_region.regionPart(static_cast<unsigned int>(absolute), size);
}

}  // namespace Files
}  // namespace Utils
