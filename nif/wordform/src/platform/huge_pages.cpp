/*
 * Advises huge pages only on the whole 2 MiB pages inside the buffer. The start is rounded up and
 * the end rounded down, so a buffer at 1 MiB of 4 MiB size advises only 2–4 MiB, and one spanning
 * no whole page gets no call.
 */
#include "nif/wordform/src/platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace wordform {

void prefer_huge_pages(void* start, size_t size)
{
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(huge - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace wordform
