/*
 * Computes MD5 incrementally: Init sets the state, the byte Transform overloads buffer partial
 * input in m_buffer and compress every full 64-byte block through the static Transform, and End
 * appends padding and the bit length before copying out the digest. m_count, the total bytes
 * added, decides both where new bytes land in m_buffer and how much padding End needs.
 * HashToString gives the hex form from m_state, so it means something only after End. The static
 * bit helpers and the 6-bit text pair work on any byte array and need no hash object.
 */
#include "ports/connmon/md5.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "Common/files/FileDescriptor.h"

namespace {

// Pieces of a file read at once: small enough to come from the allocator's free lists.
const size_t kFileChunkBytes = 64 * 1024;

// Holds 64 characters, so each 6-bit group value 0..63 indexes one of them; alphabetValue maps a
// character back by its position.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";

inline uint32_t loadLittle(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);  // x86-64 is little-endian
    return v;
}

// The NUL test matters: strchr would find the array's terminator and yield 64, outside the 6-bit
// range; here NUL and every character not in the alphabet give -1.
int alphabetValue(char c)
{
    const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
    return at ? static_cast<int>(at - kAlphabet) : -1;
}

// The four round functions, in the forms with the fewest operations.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G takes bits of x where z is set and bits of y elsewhere; F does the same with x choosing
// between y and z.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The sum wraps modulo 2^32 in uint32_t arithmetic, is rotated by s and is added to b, and the
// result replaces a; callers rotate which variable plays a, so each word is updated in turn.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                           \
    (a) = (b) + rotlFixed<uint32_t>((a) + f((b), (c), (d)) + (x) + (t), (s))

}  // namespace

void CMD5::Init()
{
    // These are the chaining values RFC 1321 fixes for the start of every message; Init also
    // forgets all bytes added, so an object can be reused for a new message.
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count = 0;
    std::memset(m_digest, 0, sizeof m_digest);
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void CMD5::Transform(uint32_t* state, const uint32_t* x)
{
    // Works on copies. Each of the four rounds uses every message word once, in a different order
    // per round, and the copies are added back into state at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the block's result onto the incoming state, modulo 2^32, is what chains one block to
    // the next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

bool CMD5::Transform(const unsigned char* data, size_t length)
{
    if (length == 0)
        return true;
    // m_count counts every byte ever added, so its remainder is the number of bytes waiting in
    // m_buffer. Example: with 60 waiting and 10 added, 4 fill the buffer, it is compressed, and
    // the loop finds 6 left, which are buffered.
    size_t used = static_cast<size_t>(m_count % 64);
    m_count += length;
    uint32_t block[16];
    if (used > 0) {
        size_t take = std::min(length, 64 - used);
        std::memcpy(m_buffer + used, data, take);
        data += take;
        length -= take;
        // The buffer is still not full, so there is nothing to compress; m_count already includes
        // these bytes.
        if (used + take < 64)
            return true;
        for (int i = 0; i < 16; ++i)
            block[i] = loadLittle(m_buffer + 4 * i);
        vTransform(block);
    }
    // Full blocks of the input are compressed straight from it, with no copy into m_buffer.
    for (; length >= 64; data += 64, length -= 64) {
        for (int i = 0; i < 16; ++i)
            block[i] = loadLittle(data + 4 * i);
        vTransform(block);
    }
    // Fewer than 64 bytes remain and the buffer is empty here (it was just compressed, or used was
    // 0), so they go at its start.
    std::memcpy(m_buffer, data, length);
    return true;
}

bool CMD5::Transform(const char* text)
{
    // A null text adds nothing and succeeds; the length stops at the first NUL.
    return text ? Transform(reinterpret_cast<const unsigned char*>(text), std::strlen(text)) : true;
}

bool CMD5::TransformFile(const char* path)
{
    struct stat info;
    // A null path is passed as an empty one; the lambda feeds each chunk to the byte overload,
    // whose true result lets the reading go on.
    Utils::Files::FileDescriptor fd = Utils::Files::openRegularFile(path ? path : "", info);
    auto add = [this](const char* bytes, size_t size) {
        return Transform(reinterpret_cast<const unsigned char*>(bytes), size);
    };
    return fd.valid() && Utils::Files::readInChunks(fd.get(), kFileChunkBytes, add);
}

bool CMD5::End()
{
    // The length is taken before padding, in bits, and is appended as 8 little-endian bytes.
    uint64_t bits = m_count * 8;
    unsigned char padding[72] = {0x80};
    size_t used = static_cast<size_t>(m_count % 64);
    // Padding ends 56 bytes into a block, so the 8 length bytes complete it. Example: 0 bytes
    // waiting gives 56; 55 gives 1 (just 0x80); 60 gives 120 - 60 = 60, which fills this block and
    // 56 bytes of the next. padLength is 1 to 64, always within the 72 zeroed bytes that follow
    // 0x80.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (8 * i));
    // Transform also counts the padding and length bytes; restoring m_count keeps it at the
    // message's own length.
    uint64_t count = m_count;
    Transform(padding, padLength);
    Transform(length, 8);
    m_count = count;
    std::memcpy(m_digest, m_state, sizeof m_digest);
    // m_digest holds the state words' in-memory bytes with each word reversed, unlike
    // HashToString, which reads every word least significant byte first.
    ByteReverse(m_digest, 4);
    std::memset(m_buffer, 0, sizeof m_buffer);
    return true;
}

std::string CMD5::HashToString() const
{
    static const char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Byte i comes from word i / 4, least significant byte first, which is the digest's
        // standard byte order whatever the machine's.
        unsigned char byte = static_cast<unsigned char>(m_state[i / 4] >> (8 * (i % 4)));
        text[2 * i] = kHex[byte >> 4];
        text[2 * i + 1] = kHex[byte & 15];
    }
    return text;
}

void CMD5::CalcOffsetMask(size_t bit, size_t& offset, unsigned char& mask)
{
    // Example: bit 13 gives offset 1 and mask 0x20.
    offset = bit / 8;
    mask = static_cast<unsigned char>(1u << (bit % 8));
}

int CMD5::GetBit(const unsigned char* data, size_t bit)
{
    size_t offset;
    unsigned char mask;
    CalcOffsetMask(bit, offset, mask);
    // Returns the masked byte, so a set bit gives the mask's value (such as 0x20), not 1; callers
    // test it only for nonzero.
    return data[offset] & mask;
}

void CMD5::SetBit(unsigned char* data, size_t bit, bool flag)
{
    size_t offset;
    unsigned char mask;
    CalcOffsetMask(bit, offset, mask);
    if (flag)
        data[offset] |= mask;
    else
        data[offset] &= static_cast<unsigned char>(~mask);
}

uint32_t CMD5::GetValue(const unsigned char* data, size_t firstBit, unsigned count)
{
    // More than 32 bits are cut to 32, the width of the result. Example: byte 0b00000110 with
    // firstBit 1 and count 2 reads bits 1 and 2 and gives 3.
    count = std::min(count, 32u);
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        if (GetBit(data, firstBit + i))
            value |= uint32_t(1) << i;
    return value;
}

uint32_t CMD5::SetValue(unsigned char* data, size_t firstBit, unsigned count, uint32_t value)
{
    count = std::min(count, 32u);
    // Every covered bit is written, zeros included, so the old contents of those bits are
    // overwritten; bits of value beyond count are ignored, but value is returned whole.
    for (unsigned i = 0; i < count; ++i)
        SetBit(data, firstBit + i, (value >> i) & 1);
    return value;
}

void CMD5::ByteReverse(unsigned char* data, size_t words)
{
    // Swaps the bytes inside each 4-byte word in place; data must hold 4 * words bytes.
    for (size_t i = 0; i < words; ++i, data += 4) {
        std::swap(data[0], data[3]);
        std::swap(data[1], data[2]);
    }
}

bool CMD5::HashToString(const unsigned char* data, size_t bits, char* text, size_t size)
{
    // Example: 16 bits give groups of 6, 6 and 4 bits, which make three characters and a NUL, and
    // size must be at least 16 / 6 + 2 = 4.
    if (!data || !text || bits == 0 || size < bits / 6 + 2)
        return false;
    size_t at = 0;
    for (size_t bit = 0; bit < bits; bit += 6)
        text[at++] =
            kAlphabet[GetValue(data, bit, static_cast<unsigned>(std::min<size_t>(6, bits - bit)))];
    text[at] = '\0';
    return true;
}

bool CMD5::StringToHash(unsigned char* data, size_t bits, const char* text)
{
    if (!data || !text || bits == 0)
        return false;
    size_t bit = 0;
    // Each character fills the next 6 bits, the last one only bits - bit of them; bits past the
    // text's end keep what data held. An empty text succeeds having written nothing.
    for (; *text; ++text, bit += 6) {
        int value = alphabetValue(*text);
        // bit >= bits means more characters than groups, which fails; the bits already written
        // stay written.
        if (value < 0 || bit >= bits)
            return false;
        SetValue(data, bit, static_cast<unsigned>(std::min<size_t>(6, bits - bit)),
                 static_cast<uint32_t>(value));
    }
    return true;
}

std::string strToMd5(const std::string& text)
{
    CMD5 md5;
    md5.Transform(text.c_str());
    md5.End();
    return md5.HashToString();
}
