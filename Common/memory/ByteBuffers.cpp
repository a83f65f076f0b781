/*
 * Hands out and takes back byte vectors through a process-wide ReuseCache, but only for vectors of
 * at least kSmallest bytes. The cache counts each vector by its capacity. take looks in the cache
 * before reserving afresh, and give clears a vector before keeping it. reserve and assign grow a
 * vector through take and give, so its old room returns to the cache.
 */
#include "Common/memory/ByteBuffers.h"

#include <utility>

#include "Common/memory/ReuseCache.h"

namespace Utils {

namespace ByteBuffers {

namespace {

struct VectorTraits {
    // Capacity, not size: give clears each vector before keeping it, and keep ignores blocks of
    // size 0.
    static size_t bytes(const std::vector<unsigned char>& v) { return v.capacity(); }
    // Swapping with an empty vector frees the room; clear() alone would keep it.
    static void release(std::vector<unsigned char>& v) { std::vector<unsigned char>().swap(v); }
};

typedef ReuseCache<std::vector<unsigned char>, VectorTraits> Cache;

// Never destroyed: buffers may come back while the process ends.
Cache& cache()
{
    static Cache* const s_cache = new Cache(kKeptBytes, kKeptBuffers);
    return *s_cache;
}

}  // namespace

std::vector<unsigned char> take(size_t size)
{
    std::vector<unsigned char> buffer;
    if (size >= kSmallest && cache().take(size, buffer))
        return buffer;
    buffer.reserve(size);
    return buffer;
}

void give(std::vector<unsigned char>&& buffer)
{
    if (buffer.capacity() < kSmallest)
        return;
    buffer.clear();
    cache().keep(std::move(buffer));
}

void reserve(std::vector<unsigned char>& buffer, size_t size)
{
    if (buffer.capacity() >= size)
        return;
    if (size < kSmallest) {
        buffer.reserve(size);
        return;
    }
    std::vector<unsigned char> bigger = take(size);
    // The bytes are copied before give clears `buffer`.
    bigger.assign(buffer.begin(), buffer.end());
    give(std::move(buffer));
    buffer.swap(bigger);
}

void assign(std::vector<unsigned char>& buffer, const unsigned char* bytes, size_t count)
{
    if (buffer.capacity() < count) {
        // Cleared first, so reserve copies no old bytes that assign overwrites anyway.
        buffer.clear();
        reserve(buffer, count);
    }
    buffer.assign(bytes, bytes + count);
}

size_t keptBytes() { return cache().keptBytes(); }

}  // namespace ByteBuffers

}  // namespace Utils
