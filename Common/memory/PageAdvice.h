// Hints to the kernel about ranges of anonymous memory. Each covers only the whole blocks inside
// the range (pages, or huge pages), so a hint never reaches memory beside it; a kernel without
// the hint leaves the range as it is.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace Utils {
namespace Memory {

inline size_t pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// madvise(advice) over the `unit`-aligned blocks inside [start, start + size).
inline void adviseWholeBlocks(void* start, size_t size, size_t unit, int advice)
{
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + unit - 1) / unit * unit;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) / unit * unit;
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// Makes the pages inside the range present before they are written in bulk: one call instead
// of a trap per page.
inline void prepareForWriting(void* start, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    adviseWholeBlocks(start, size, pageSize(), MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)size;
#endif
}

// Asks for huge pages for a range written whole (fewer faults and TLB misses).
inline void preferHugePages(void* start, size_t size)
{
#ifdef MADV_HUGEPAGE
    adviseWholeBlocks(start, size, size_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

// Gives the pages inside the range back to the system while the range stays allocated: it reads
// as zeros afterwards. Freeing a block whose pages were given back in pieces this way costs
// little, whatever its size, so a large block can be freed a piece at a time.
inline void releasePages(void* start, size_t size)
{
    adviseWholeBlocks(start, size, pageSize(), MADV_DONTNEED);
}

}  // namespace Memory
}  // namespace Utils
