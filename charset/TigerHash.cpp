/*
 * Computes the Tiger digest incrementally. update buffers a partial block in m_block, compresses
 * whole blocks straight from the input, and counts every byte in m_length. finalize pads the last
 * block, appends the bit length and runs the final compression. Compression runs three passes of
 * eight rounds over eight 64-bit words, with the key schedule between passes, and folds the result
 * into the three-word state.
 */
#include "charset/TigerHash.h"

#include <cstring>

namespace {

// Four 256-entry slices of one table, each indexed by one byte of c.
const uint64_t* const t1 = TigerHash::table;
const uint64_t* const t2 = TigerHash::table + 256;
const uint64_t* const t3 = TigerHash::table + 512;
const uint64_t* const t4 = TigerHash::table + 768;

inline unsigned byteOf(uint64_t word, unsigned index)
{
    return static_cast<unsigned>(word >> (8 * index)) & 0xFF;
}

template <uint64_t Mul>
inline void tigerRound(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t x)
{
    c ^= x;
    a -= t1[byteOf(c, 0)] ^ t2[byteOf(c, 2)] ^ t3[byteOf(c, 4)] ^ t4[byteOf(c, 6)];
    b += t4[byteOf(c, 1)] ^ t3[byteOf(c, 3)] ^ t2[byteOf(c, 5)] ^ t1[byteOf(c, 7)];
    // Mul is 5, 7 or 9, one value for each of the three passes.
    b *= Mul;
}

template <uint64_t Mul>
inline void pass(uint64_t& a, uint64_t& b, uint64_t& c, const uint64_t x[8])
{
    tigerRound<Mul>(a, b, c, x[0]);
    tigerRound<Mul>(b, c, a, x[1]);
    tigerRound<Mul>(c, a, b, x[2]);
    tigerRound<Mul>(a, b, c, x[3]);
    tigerRound<Mul>(b, c, a, x[4]);
    tigerRound<Mul>(c, a, b, x[5]);
    tigerRound<Mul>(a, b, c, x[6]);
    tigerRound<Mul>(b, c, a, x[7]);
}

inline void keySchedule(uint64_t x[8])
{
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ull;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ ((~x[1]) << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ ((~x[4]) >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ ((~x[7]) << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ ((~x[2]) >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFull;
}

// The compression function over a block the key schedule may overwrite.
inline void compress(uint64_t x[8], uint64_t state[3])
{
    uint64_t a = state[0], b = state[1], c = state[2];
    pass<5>(a, b, c, x);
    keySchedule(x);
    // The passes rotate the roles of a, b and c, so each word leads one pass.
    pass<7>(c, a, b, x);
    keySchedule(x);
    pass<9>(b, c, a, x);
    // Each state word is combined with its value from before the block, each by a different
    // operation.
    state[0] = a ^ state[0];
    state[1] = b - state[1];
    state[2] = c + state[2];
}

// Blocks are read as little-endian words; x86-64 is little-endian, so a copy is the read.
inline void compressBytes(const unsigned char* block, uint64_t state[3])
{
    uint64_t x[8];
    std::memcpy(x, block, sizeof x);
    compress(x, state);
}

}  // namespace

TigerHash::TigerHash() : m_block(), m_length(0)
{
    m_state[0] = 0x0123456789ABCDEFull;
    m_state[1] = 0xFEDCBA9876543210ull;
    m_state[2] = 0xF096A5B4C3B2E187ull;
}

// Copies the block first, because the key schedule inside compress overwrites its words.
void TigerHash::tigerCompress(const uint64_t* block, uint64_t state[3])
{
    uint64_t x[8];
    std::memcpy(x, block, sizeof x);
    compress(x, state);
}

void TigerHash::update(const void* data, unsigned long long size)
{
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // The bytes already waiting in m_block equal m_length modulo BLOCK_SIZE.
    const unsigned waiting = static_cast<unsigned>(m_length % BLOCK_SIZE);
    if (waiting != 0) {
        const unsigned long long take = size < BLOCK_SIZE - waiting ? size : BLOCK_SIZE - waiting;
        std::memcpy(m_block + waiting, in, take);
        in += take;
        size -= take;
        m_length += take;
        // Not enough bytes to finish the block, so they stay buffered until the next call.
        if (waiting + take < BLOCK_SIZE)
            return;
        compressBytes(m_block, m_state);
    }
    // Whole blocks straight from the caller's data: hashing a mapped file copies nothing.
    while (size >= BLOCK_SIZE) {
        compressBytes(in, m_state);
        in += BLOCK_SIZE;
        size -= BLOCK_SIZE;
        m_length += BLOCK_SIZE;
    }
    if (size > 0)
        std::memcpy(m_block, in, size);
    // m_length counts the tail too, so the next call finds it waiting in m_block.
    m_length += size;
}

unsigned char* TigerHash::finalize()
{
    unsigned waiting = static_cast<unsigned>(m_length % BLOCK_SIZE);
    m_block[waiting++] = 0x01;  // Tiger's fill byte (Tiger2 would use 0x80)
    // The length needs the last 8 bytes of a block; if the fill byte lands past byte 56, that
    // block is zero-padded and compressed, and the length goes into a fresh block. With 60 bytes
    // waiting, waiting becomes 61 and takes this path.
    if (waiting > 56) {
        std::memset(m_block + waiting, 0, BLOCK_SIZE - waiting);
        compressBytes(m_block, m_state);
        waiting = 0;
    }
    std::memset(m_block + waiting, 0, 56 - waiting);
    // The bit length is written in host byte order, which the little-endian word read in
    // compressBytes expects.
    const uint64_t bits = m_length << 3;
    std::memcpy(m_block + 56, &bits, sizeof bits);
    compressBytes(m_block, m_state);
    return getResult();
}
