/*
 * Builds and fills Bloom levels. allocate takes the byte block and sets the bit count, and insert
 * hashes a word and sets each of its positions. all_positions_set finishes the test that
 * is_contain starts inline at the first position.
 */
#include "nif/wordform/src/bloom_level.h"

#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/platform/memory_blocks.h"

#include <new>
#include <stdexcept>

namespace wordform {

dict_bloom_field_t::dict_bloom_field_t(int32_t w, size_t bytes) : weight(w)
{
    allocate(bytes, true);
}

dict_bloom_field_t dict_bloom_field_t::uninitialised(int32_t w, size_t bytes)
{
    dict_bloom_field_t level;
    level.weight = w;
    level.allocate(bytes, false);
    return level;
}

void dict_bloom_field_t::allocate(size_t bytes, bool zeroed)
{
    // The bit count bytes * 8 must stay below 2^32, and 2^29 bytes would be exactly 2^32 bits.
    if (bytes >= max_bytes)
        throw std::length_error("Bloom level of 2^29 bytes or more");
    // A level of no bytes keeps a bit count of 0, so it stores nothing and every probe of it
    // answers false.
    if (bytes == 0)
        return;
    uint8_t* p = allocate_block(bytes, zeroed ? block_fill::zeroed : block_fill::written_whole);
    if (p == nullptr)
        throw std::bad_alloc();
    m_data = std::unique_ptr<uint8_t, level_bytes_release>(p, level_bytes_release{bytes});
    m_byte_count = bytes;
    m_bits = bit_modulus(static_cast<uint32_t>(bytes * 8));
}

void level_bytes_release::operator()(uint8_t* p) const { release_block(p, bytes); }

void dict_bloom_field_t::insert(const char16_t* units, size_t count)
{
    insert_hash(fnv1a_64w(units, count));
}

void dict_bloom_field_t::insert_hash(uint64_t hash)
{
    // The count grows even for a level without bytes, which then sets no bits.
    ++elements;
    if (m_bits.value() == 0)
        return;
    uint8_t* bits = m_data.get();
    for_each_position(hash, m_bits, hcount, [bits](uint32_t p) {
        // Position p is bit p & 7 of byte p >> 3: with 72 bits, p = 70 is bit 6 of byte 8.
        bits[p >> 3] |= uint8_t(1u << (p & 7));
        return true;
    });
}

bool dict_bloom_field_t::all_positions_set(uint64_t hash) const
{
    const uint8_t* bits = m_data.get();
    return for_each_position(hash, m_bits, hcount,
                             [bits](uint32_t p) { return (bits[p >> 3] & (1u << (p & 7))) != 0; });
}

}  // namespace wordform
