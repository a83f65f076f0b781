// One weighted Bloom level of a category dictionary: a byte array used as a bit array, filled
// and probed through the 64-bit FNV-1a hash of a word's UTF-16 units. Stored dictionaries
// depend on the exact bit positions, so they may not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace wordform {

class dict_bloom_field_t {
public:
    // Levels must keep their bit count within 32 bits.
    static constexpr size_t max_bytes = size_t(1) << 29;
    static constexpr int32_t default_hcount = 12;

    // No bytes: holds nothing.
    dict_bloom_field_t() = default;
    // `bytes` zero bytes, taken from calloc so that untouched pages cost no memory.
    // Throws std::bad_alloc, or std::length_error from max_bytes on.
    dict_bloom_field_t(int32_t weight, size_t bytes);
    // `bytes` bytes left unset, for a level about to be filled by copying.
    static dict_bloom_field_t uninitialised(int32_t weight, size_t bytes);

    dict_bloom_field_t(dict_bloom_field_t&&) noexcept = default;
    dict_bloom_field_t& operator=(dict_bloom_field_t&&) noexcept = default;
    dict_bloom_field_t(const dict_bloom_field_t&) = delete;
    dict_bloom_field_t& operator=(const dict_bloom_field_t&) = delete;

    void insert(const char16_t* units, size_t count);
    void insert_hash(uint64_t hash);
    // Every bit position of the hash is set (false for a level without bytes).
    bool is_contain(uint64_t hash) const;
    uint64_t size() const { return elements; }

    size_t byte_count() const { return m_byte_count; }
    const uint8_t* data() const { return m_data.get(); }
    uint8_t* data() { return m_data.get(); }

    int32_t weight = 0;
    uint64_t elements = 0;
    int32_t hcount = default_hcount;

private:
    struct free_bytes {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    void allocate(size_t bytes, bool zeroed);
    // p mod m for any 32-bit p, by multiplication (the modulus is fixed per level).
    uint32_t reduce(uint32_t value) const
    {
        const uint64_t low = m_reciprocal * value;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * m_modulus) >> 64);
    }

    std::unique_ptr<uint8_t, free_bytes> m_data;
    size_t m_byte_count = 0;
    uint32_t m_modulus = 0;  // bit count
    uint64_t m_reciprocal = 0;

    template <class Visit> bool for_positions(uint64_t hash, Visit visit) const;
};

}  // namespace wordform
