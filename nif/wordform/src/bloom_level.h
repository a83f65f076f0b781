// One weighted Bloom level of a category dictionary: a byte array used as a bit array, filled
// and probed through the 64-bit FNV-1a hash of a word's UTF-16 units. Stored dictionaries
// depend on the exact bit positions, so they may not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace wordform {

// Reduction modulo a level's bit count m (0 < m < 2^32) by multiplication.
class bit_modulus {
public:
    bit_modulus() = default;
    explicit bit_modulus(uint32_t m) : m_modulus(m), m_reciprocal(m == 0 ? 0 : UINT64_MAX / m + 1)
    {
    }
    uint32_t value() const { return m_modulus; }
    uint32_t reduce(uint32_t x) const
    {
        return static_cast<uint32_t>(
            (static_cast<unsigned __int128>(m_reciprocal * x) * m_modulus) >> 64);
    }

private:
    uint32_t m_modulus = 0;
    uint64_t m_reciprocal = 0;
};

// The bit positions of a hash: p = lo mod m, step = hi mod m, then p, p + step, p + 2 step, ...,
// each sum taken modulo 2^32 and then modulo m; `hcount` positions, at least one. Visit answers
// false to stop (and the walk then answers false). Both terms are below m < 2^32, so a sum that
// passes 2^32 is below m once wrapped, and one that does not is below 2m: no division is needed
// after the first two.
template <class Visit>
bool for_each_position(uint64_t hash, const bit_modulus& m, int32_t hcount, Visit visit)
{
    uint32_t p = m.reduce(static_cast<uint32_t>(hash));
    if (!visit(p))
        return false;  // most probes end here: the step is not needed
    const uint32_t step = m.reduce(static_cast<uint32_t>(hash >> 32));
    const int32_t count = hcount > 1 ? hcount : 1;
    for (int32_t i = 1; i < count; ++i) {
        const uint64_t sum = uint64_t(p) + step;
        if (sum > UINT32_MAX)
            p = static_cast<uint32_t>(sum);
        else
            p = static_cast<uint32_t>(sum >= m.value() ? sum - m.value() : sum);
        if (!visit(p))
            return false;
    }
    return true;
}

// Gives a level's bytes back the way they were taken.
struct level_bytes_release {
    size_t bytes;
    void operator()(uint8_t* p) const;
};

class dict_bloom_field_t {
public:
    // Levels must keep their bit count within 32 bits.
    static constexpr size_t max_bytes = size_t(1) << 29;
    static constexpr int32_t default_hcount = 12;

    // No bytes: holds nothing.
    dict_bloom_field_t() = default;
    // `bytes` zero bytes, whose untouched pages cost no memory.
    // Throws std::bad_alloc, or std::length_error from max_bytes on.
    dict_bloom_field_t(int32_t weight, size_t bytes);
    // `bytes` bytes left unset, for a level about to be filled by copying.
    static dict_bloom_field_t uninitialised(int32_t weight, size_t bytes);

    // A level moved from holds nothing.
    dict_bloom_field_t(dict_bloom_field_t&& other) noexcept { *this = std::move(other); }
    dict_bloom_field_t& operator=(dict_bloom_field_t&& other) noexcept
    {
        weight = other.weight;
        elements = other.elements;
        hcount = other.hcount;
        m_data = std::move(other.m_data);
        m_byte_count = other.m_byte_count;
        m_bits = other.m_bits;
        other.m_byte_count = 0;
        other.m_bits = bit_modulus();
        return *this;
    }
    dict_bloom_field_t(const dict_bloom_field_t&) = delete;
    dict_bloom_field_t& operator=(const dict_bloom_field_t&) = delete;

    void insert(const char16_t* units, size_t count);
    void insert_hash(uint64_t hash);
    // Every bit position of the hash is set (false for a level without bytes). The first
    // position is tested here, inline: most probes of a scan end at it.
    bool is_contain(uint64_t hash) const
    {
        const uint32_t first = m_bits.reduce(static_cast<uint32_t>(hash));
        return m_bits.value() != 0 && (m_data.get()[first >> 3] & (1u << (first & 7))) != 0 &&
               all_positions_set(hash);
    }
    // Starts loading the byte of the hash's first position, so that the probes of several levels
    // wait for memory at the same time rather than one after another.
    // A level without bytes prefetches address 0 (the reduction gives 0), which costs nothing.
    void prefetch(uint64_t hash) const
    {
        const uint8_t* first = m_data.get() + (m_bits.reduce(static_cast<uint32_t>(hash)) >> 3);
#if defined(__x86_64__)
        // Written out: the compiler removes loops of __builtin_prefetch, which do nothing it sees.
        asm volatile("prefetcht0 (%0)" : : "r"(first));
#else
        __builtin_prefetch(first, 0, 3);
#endif
    }
    uint64_t size() const { return elements; }

    size_t byte_count() const { return m_byte_count; }
    const uint8_t* data() const { return m_data.get(); }
    uint8_t* data() { return m_data.get(); }

    int32_t weight = 0;
    uint64_t elements = 0;
    int32_t hcount = default_hcount;

private:
    void allocate(size_t bytes, bool zeroed);
    bool all_positions_set(uint64_t hash) const;

    std::unique_ptr<uint8_t, level_bytes_release> m_data;
    size_t m_byte_count = 0;
    bit_modulus m_bits;  // the bit count
};

}  // namespace wordform
