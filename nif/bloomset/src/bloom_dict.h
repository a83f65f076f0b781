// One Bloom level: a fixed byte array used as a bit array, filled and probed through the
// 64-bit FNV-1a hash of a word. Stored lists depend on the exact hash and bit layout, so
// neither may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nif/bloomset/src/level_memory.h"

// FNV-1a 64 over len bytes; the result is stored at hash as 8 little-endian bytes.
void fnv1a_64(uint8_t const* data, size_t len, uint8_t* hash);
// The same over UTF-16 code units, each unit XORed in whole.
uint64_t fnv1a_64w(std::u16string const& text);
// FNV-1a 64 of the string's bytes: a query is hashed once and probed against many levels.
uint64_t get_hash(std::string const& str);
uint64_t get_hash(char const* data, size_t len);

// The modulus of bit positions in a level of byte_count bytes: its bit count reduced to
// 32 bits. Past 2^29 bytes only the first bits are used; a multiple of 2^29 bytes gives 0,
// and such a level holds nothing.
uint32_t bit_modulus(size_t byte_count);

// Hash count suggested for a filter of filter_size bits holding n_elements words.
unsigned bloom_filter_optimal_n_hash_functions(uint32_t filter_size, uint64_t n_elements);

// A hash's first bit position and step against one modulus. Every level of one size probes a
// hash at the same positions, so a query over a chain of such levels works them out once.
class hash_positions {
public:
    explicit hash_positions(uint64_t hash) : m_hash(hash) {}
    // Positions for levels of modulus m (not 0), worked out again only when m changes.
    void use_modulus(uint32_t m)
    {
        if (m == m_modulus)
            return;
        m_modulus = m;
        m_first = static_cast<uint32_t>(m_hash) % m;
        m_step = static_cast<uint32_t>(m_hash >> 32) % m;
    }
    uint32_t first() const { return m_first; }
    uint32_t step() const { return m_step; }

private:
    uint64_t m_hash;
    uint32_t m_modulus = 0;
    uint32_t m_first = 0;
    uint32_t m_step = 0;
};

class bloomset_dict_bloom_field_t {
public:
    static constexpr int default_hash_count = 7;

    // size is the byte count; a negative size is refused with std::length_error.
    bloomset_dict_bloom_field_t(int weight, int size);
    bloomset_dict_bloom_field_t(bloomset_dict_bloom_field_t const&) = delete;
    bloomset_dict_bloom_field_t& operator=(bloomset_dict_bloom_field_t const&) = delete;

    // A level on the heap, for a list. A small level's bytes share one block with it, of at
    // least smallest_block bytes: glibc keeps freed chunks of up to 160 bytes (its largest
    // fast-bin setting) unmerged in fast bins and merges all of an arena's at once at its next
    // large allocation or free, so a dropped list of a million small levels would hold some
    // later call's step for tens of milliseconds. Larger chunks merge as they are freed.
    static std::unique_ptr<bloomset_dict_bloom_field_t> make(int weight, int size);
    static constexpr size_t smallest_block = 161;
    static void* operator new(size_t size);
    static void operator delete(void* level) noexcept;

    void insert(std::string const& str);
    // Counts one element and sets the positions of an already computed hash.
    void insert_hash(uint64_t hash);
    void insert(std::u16string const& wstr);
    // The words are combined into one hash and counted as one element.
    void insert(std::vector<std::string> const& strs);

    bool is_contain(uint64_t const& current) const;
    // The same for a hash whose positions may have been worked out for a level of this size.
    bool is_contain(hash_positions& at) const;
    bool is_contain(std::string const& str) const;
    bool is_contain(std::vector<uint64_t> const& hash) const;

    double false_positive_rate() const;

    int weight() const { return m_weight; }
    uint64_t elem_count() const { return m_elem_count; }
    void set_elem_count(uint64_t count) { m_elem_count = count; }
    int hash_count() const { return m_hash_count; }
    void set_hash_count(int count) { m_hash_count = count; }
    size_t byte_count() const { return m_byte_count; }
    uint8_t const* data() const { return m_ptr; }
    // Overwrites the bits with the first byte_count() bytes of from (loading and copying).
    void assign_bytes(uint8_t const* from, size_t count);
    // Overwrites `count` bytes from `offset` on (at most up to the end): one piece of a level
    // loaded or copied over several steps.
    void write_bytes(size_t offset, uint8_t const* from, size_t count);
    void copy_from(bloomset_dict_bloom_field_t const& from);
    // Gives back at most `most` bytes of the level's memory; true once all is given back. The
    // level is only destroyed afterwards.
    bool release_some(size_t most) { return m_data.release_some(most); }

private:
    struct with_bytes {
        size_t count;
    };
    static void* operator new(size_t size, with_bytes bytes);
    static void operator delete(void* level, with_bytes) noexcept;
    bloomset_dict_bloom_field_t(int weight, size_t size, with_bytes);

    void set_positions(uint64_t hash);
    uint32_t modulus() const { return static_cast<uint32_t>(m_data_size); }

    int m_weight;
    uint64_t m_elem_count;
    int m_hash_count;
    // Zero pages of a large level cost no memory until bits are set in them, so sizing a list
    // for many words does not commit its whole size at once.
    bloomset::level_memory m_data;
    size_t m_byte_count;
    uint8_t* m_ptr;
    size_t m_data_size;
};
