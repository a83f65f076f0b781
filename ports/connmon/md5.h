// CMD5: the MD5 digest of RFC 1321, its hexadecimal text, and a 6-bit text form of bit strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

template <class T>
inline T rotlFixed(T value, unsigned shift)
{
    const unsigned bits = sizeof(T) * 8;
    shift %= bits;
    return shift == 0 ? value : static_cast<T>((value << shift) | (value >> (bits - shift)));
}

class CMD5 {
public:
    CMD5() { Init(); }

    void Init();
    // Adds bytes: partial blocks are buffered, each full 64-byte block compressed.
    bool Transform(const unsigned char* data, size_t length);
    // Adds the bytes of a NUL-terminated text.
    bool Transform(const char* text);
    // The compression function over one block of 16 little-endian words.
    static void Transform(uint32_t* state, const uint32_t* block);
    void vTransform(const uint32_t* block) { Transform(m_state, block); }
    // Adds a whole regular file's bytes; false when it cannot be opened or a read fails.
    bool TransformFile(const char* path);
    // The padding, the last compression and the digest; the block buffer is cleared.
    bool End();

    // 32 lower-case hexadecimal digits of the digest (after End()).
    std::string HashToString() const;
    // The state words after End(), each with its bytes reversed (the standard digest's bytes
    // are those of HashToString()).
    const unsigned char* digest() const { return m_digest; }

    // Bit i of a byte array is bit i % 8 of byte i / 8.
    static void CalcOffsetMask(size_t bit, size_t& offset, unsigned char& mask);
    static int GetBit(const unsigned char* data, size_t bit);
    static void SetBit(unsigned char* data, size_t bit, bool flag);
    // `count` bits (at most 32) from `firstBit` on, the first read becoming the least significant.
    static uint32_t GetValue(const unsigned char* data, size_t firstBit, unsigned count);
    static uint32_t SetValue(unsigned char* data, size_t firstBit, unsigned count, uint32_t value);
    static void ByteReverse(unsigned char* data, size_t words);

    // A bit string as text in groups of 6 bits (alphabet 0-9, A-Z, a-z, "-", "+"), the last
    // group holding what remains. HashToString needs `size` of at least bits / 6 + 2.
    static bool HashToString(const unsigned char* data, size_t bits, char* text, size_t size);
    // The inverse: at most ceil(bits / 6) characters; false for a character outside the
    // alphabet or text left over.
    static bool StringToHash(unsigned char* data, size_t bits, const char* text);

private:
    unsigned char m_digest[16];
    uint32_t m_state[4];
    unsigned char m_buffer[64];
    uint64_t m_count;  // bytes added
};

// The lower-case hexadecimal MD5 digest of the text's bytes up to its first NUL.
std::string strToMd5(const std::string& text);
