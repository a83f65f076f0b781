/*
 * Stores phrases for a list build in blocks of 1 MiB, or larger for one phrase that would not fit.
 * Each phrase is written as a header followed by its UTF-16 units. take_next reads the phrases
 * back in the same order and releases each block once it has been read to its end. The destructor
 * hands the blocks not yet read to give_back; if it cannot make the list for them, it frees them
 * at once.
 */
#include "nif/wordform/src/phrase_store.h"

#include "nif/wordform/src/platform/memory_blocks.h"
#include "nif/wordform/src/reaper.h"

#include <cstring>
#include <new>

namespace wordform {
namespace {

constexpr size_t block_bytes = size_t(1) << 20;

// A phrase: its weight, its unit count, its units.
struct phrase_header {
    int32_t weight;
    uint32_t padding;
    uint64_t units;
};

}  // namespace

phrase_store::~phrase_store()
{
    std::vector<std::pair<uint8_t*, size_t>> unread;
    try {
        // Only blocks from m_read_block on are still held; take_next has already released the
        // earlier ones.
        unread.reserve(m_blocks.size() - m_read_block);
    } catch (...) {
        for (size_t i = m_read_block; i < m_blocks.size(); ++i)  // no memory: freed at once
            release_block(m_blocks[i].bytes, m_blocks[i].size);
        return;
    }
    for (size_t i = m_read_block; i < m_blocks.size(); ++i)
        unread.emplace_back(m_blocks[i].bytes, m_blocks[i].size);
    give_back(std::move(unread));
}

void phrase_store::append(int32_t weight, const std::u16string& units)
{
    const size_t need = sizeof(phrase_header) + units.size() * sizeof(char16_t);
    // The rest of the last block is left unused when the phrase does not fit. With 30 bytes left,
    // a 40-byte phrase opens a new block.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < need) {
        // A phrase larger than a block gets a block of exactly its own size.
        const size_t size = need > block_bytes ? need : block_bytes;
        if (m_blocks.size() == m_blocks.capacity())
            m_blocks.reserve(2 * m_blocks.size() + 4);  // before the block, which must not leak
        uint8_t* bytes = allocate_block(size, block_fill::zeroed);
        // The store is left as it was; only m_blocks' capacity may have grown.
        if (bytes == nullptr)
            throw std::bad_alloc();
        m_blocks.push_back(block{bytes, size, 0});
    }
    block& b = m_blocks.back();
    const phrase_header header{weight, 0, units.size()};
    std::memcpy(b.bytes + b.used, &header, sizeof header);
    if (!units.empty())
        std::memcpy(b.bytes + b.used + sizeof header, units.data(),
                    units.size() * sizeof(char16_t));
    b.used += need;
    ++m_count;
}

bool phrase_store::take_next(int32_t& weight, std::u16string& units)
{
    // Skips every block read to its end, releasing it, so a read that ends exactly at a block's
    // end moves on to the next block.
    while (m_read_block < m_blocks.size() && m_read_at == m_blocks[m_read_block].used) {
        release_block(m_blocks[m_read_block].bytes, m_blocks[m_read_block].size);
        ++m_read_block;
        m_read_at = 0;
    }
    if (m_read_block == m_blocks.size())
        return false;
    const block& b = m_blocks[m_read_block];
    phrase_header header;
    std::memcpy(&header, b.bytes + m_read_at, sizeof header);
    weight = header.weight;
    units.resize(header.units);
    if (header.units != 0)
        std::memcpy(&units[0], b.bytes + m_read_at + sizeof header,
                    header.units * sizeof(char16_t));
    // Advances past the header and the units, in the same layout that append wrote.
    m_read_at += sizeof header + header.units * sizeof(char16_t);
    return true;
}

}  // namespace wordform
