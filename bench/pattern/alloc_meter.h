#pragma once
// Counts the bytes held through operator new in this process, with a resettable peak,
// so a compile's memory can be read without the allocator's own caching in the way.
#include <cstddef>

namespace pattern_bench {

struct alloc_meter {
    static std::size_t current();
    // Forgets the old peak: the peak from now on starts at the current level.
    static void reset_peak();
    static std::size_t peak();
    // malloc and free that are counted too, for libraries that take an allocator.
    static void* counted_malloc(std::size_t n);
    static void counted_free(void* p);
};

}  // namespace pattern_bench
