#pragma once
// Allocator for the matcher's cell table. Scans jump around the whole table, so a large
// one is put on transparent huge pages where the kernel allows it: far fewer TLB misses.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace pattern {

template <class T>
struct table_allocator {
    using value_type = T;

    table_allocator() = default;
    template <class U>
    table_allocator(const table_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <class U>
    bool operator==(const table_allocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const table_allocator<U>&) const noexcept
    {
        return false;
    }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};

}  // namespace pattern
