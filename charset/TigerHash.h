// The Tiger digest (192 bits) of a byte stream fed in any number of pieces.
#pragma once

#include <cstdint>

class TigerHash {
public:
    static constexpr unsigned BYTES = 24;
    static constexpr unsigned BLOCK_SIZE = 64;
    // The four S-boxes t1..t4, 256 words each.
    static const uint64_t table[4 * 256];

    TigerHash();

    // Feeds bytes; any number of calls, zero bytes allowed.
    void update(const void* data, unsigned long long size);
    // Ends the input and returns the 24 digest bytes (valid while the object lives).
    unsigned char* finalize();
    unsigned char* getResult() { return reinterpret_cast<unsigned char*>(m_state); }

    static void tigerCompress(const uint64_t* block, uint64_t state[3]);

private:
    unsigned char m_block[BLOCK_SIZE];
    uint64_t m_state[3];
    uint64_t m_length;
};
