// The floor of the bloomset benchmark: a plain Bloom filter with the same bit layout, hash and
// hash count as a list level, and nothing around it (no lock, no categories, no runtime).
#pragma once

#include "nif/bloomset/src/bloom_dict.h"

#include <cstdint>
#include <vector>

class plain_bloom {
public:
    plain_bloom(size_t bytes, int hash_count)
        : m_bits(bytes, 0), m_modulus(static_cast<uint32_t>(bytes * 8)), m_hash_count(hash_count)
    {
    }

    void add(uint64_t hash)
    {
        uint32_t p = static_cast<uint32_t>(hash) % m_modulus;
        uint32_t const step = static_cast<uint32_t>(hash >> 32) % m_modulus;
        for (int i = 0; i < m_hash_count; ++i, p = (p + step) % m_modulus)
            m_bits[p >> 3] |= uint8_t(1u << (p & 7));
    }

    bool test(uint64_t hash) const
    {
        uint32_t p = static_cast<uint32_t>(hash) % m_modulus;
        uint32_t const step = static_cast<uint32_t>(hash >> 32) % m_modulus;
        for (int i = 0; i < m_hash_count; ++i, p = (p + step) % m_modulus)
            if (!(m_bits[p >> 3] & (1u << (p & 7))))
                return false;
        return true;
    }

private:
    std::vector<uint8_t> m_bits;
    uint32_t m_modulus;
    int m_hash_count;
};
