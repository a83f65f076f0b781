/*
 * Replaces the process's global operator new and delete so that every allocation through them
 * passes through counted_alloc and counted_free. These keep two atomics: a running total of bytes
 * held and a high-water mark. The size counted is malloc_usable_size of the block, which is at
 * least the size asked for. Calling reset_peak and later peak gives the most bytes held since the
 * reset.
 */
#include "alloc_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace pattern_bench {
namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p)
{
    // fetch_add returns the total before this block, so adding the size again gives the total
    // after it.
    const std::size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // Raises the peak only while the new total is larger; a failed exchange reloads peak, so a
    // larger value stored by another thread is never lowered.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void* counted_alloc(std::size_t n)
{
    // A zero-byte request becomes a one-byte one, so operator new(0) still gets a distinct
    // non-null pointer.
    void* p = std::malloc(n ? n : 1);
    if (p)
        note_alloc(p);
    return p;
}

void counted_free(void* p)
{
    if (!p)
        return;
    // Subtracts the same usable size that note_alloc added, so it has to be read before the block
    // is freed.
    g_current.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

std::size_t alloc_meter::current() { return g_current.load(); }
void alloc_meter::reset_peak() { g_peak.store(g_current.load()); }
std::size_t alloc_meter::peak() { return g_peak.load(); }
void* alloc_meter::counted_malloc(std::size_t n) { return counted_alloc(n); }
void alloc_meter::counted_free(void* p) { pattern_bench::counted_free(p); }

}  // namespace pattern_bench

using pattern_bench::counted_alloc;
using pattern_bench::counted_free;

void* operator new(std::size_t n)
{
    if (void* p = counted_alloc(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
