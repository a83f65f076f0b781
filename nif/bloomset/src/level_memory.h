// The bytes of one Bloom level. Small levels come from the heap; large ones are anonymous
// mappings whose zero pages cost nothing until bits are set in them (a list sized for many words
// commits nothing at once), and which are written in bulk after one prefault call rather than a
// trap per page, and given back a piece at a time, so that no single step of a NIF call waits
// on the whole of a level of a gigabyte.
#pragma once

#include "Common/memory/AnonymousBlock.h"

#include <cstddef>
#include <cstdint>

namespace bloomset {

class level_memory {
public:
    // Levels from this size on are mapped.
    static constexpr size_t mapped_from = 64 * 1024;

    // `size` zero bytes; throws std::bad_alloc when they cannot be had.
    explicit level_memory(size_t size);
    // The same in `place` when the level is below mapped_from: bytes its owner keeps in its own
    // block (it zeroes them here and frees them with itself). A larger level ignores `place`.
    level_memory(size_t size, uint8_t* place);
    ~level_memory();
    level_memory(level_memory const&) = delete;
    level_memory& operator=(level_memory const&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

    // Makes the pages of [offset, offset + length) present before they are written in bulk.
    void prepare_write(size_t offset, size_t length);

    // Gives back at most `most` bytes (at least a page of a mapping, all of a heap block);
    // true once nothing is left. The level must not be used afterwards.
    bool release_some(size_t most);

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    Utils::Memory::AnonymousBlock m_mapped;  // the pages still mapped; empty for a heap block
    bool m_heap = false;
};

}  // namespace bloomset
