// One private anonymous mapping, owned: zero pages from the system that cost memory only once
// written, given back whole when the owner goes (never kept by an allocator for later), or in
// pieces before that. Hints about its pages go through PageAdvice.h.
#pragma once

#include <cstddef>

namespace Utils {
namespace Memory {

class AnonymousBlock {
public:
    // When the pages become present: at their first touch, or all at once when mapped
    // (MAP_POPULATE), for a block about to be written whole.
    enum class Pages { onTouch, populated };

    AnonymousBlock() noexcept = default;
    // `size` zero bytes; throws std::bad_alloc when they cannot be had (0 bytes neither).
    explicit AnonymousBlock(size_t size, Pages pages = Pages::onTouch);
    // The same, empty when they cannot be had.
    static AnonymousBlock tryMap(size_t size, Pages pages = Pages::onTouch) noexcept;
    // Owns again a mapping that detach() let go, with the size it had.
    static AnonymousBlock adopt(void* data, size_t size) noexcept;

    ~AnonymousBlock() { unmap(); }
    // The block moved from is empty.
    AnonymousBlock(AnonymousBlock&& other) noexcept;
    AnonymousBlock& operator=(AnonymousBlock&& other) noexcept;
    AnonymousBlock(const AnonymousBlock&) = delete;
    AnonymousBlock& operator=(const AnonymousBlock&) = delete;

    unsigned char* data() const { return m_data; }
    template <class T>
    T* as() const
    {
        return reinterpret_cast<T*>(m_data);
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_data == nullptr; }

    // Asks for huge pages over the whole block (fewer faults and TLB misses where it is written
    // whole).
    void preferHugePages();
    // Makes the pages that [offset, offset + length) touches present before it is written in
    // bulk: one call instead of a trap per page.
    void prepareForWriting(size_t offset, size_t length);
    // Gives the whole pages inside [offset, offset + length) back: they read as zeros afterwards,
    // and the block keeps its size.
    void releasePages(size_t offset, size_t length);
    // Unmaps the pages from `size` (rounded up to a page) to the end; the block keeps the bytes
    // before it, and is empty once nothing is left. Unmapping a large block a piece at a time
    // keeps each call short.
    void shrink(size_t size);

    // Lets the mapping go without unmapping it (see adopt); the block is empty.
    unsigned char* detach() noexcept;

private:
    AnonymousBlock(unsigned char* data, size_t size) noexcept : m_data(data), m_size(size) {}
    void unmap() noexcept;

    unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace Memory
}  // namespace Utils
