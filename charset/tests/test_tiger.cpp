/*
 * Checks the Tiger hash class in several ways: against published digests, and against the rhash
 * library at lengths around the 64-byte block boundary. It checks that splitting the input across
 * update calls does not change the digest, and that the result pointer stays valid after finalize.
 * It also checks the Base32 rendering of digests through HashValue. The last test rebuilds the
 * 1024-entry S-box table with the algorithm's own generation procedure and compares it with
 * TigerHash::table entry by entry. Digests are compared as upper-case hex strings.
 */
#include <gtest/gtest.h>
#include <rhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "charset/HashValue.h"
#include "charset/TigerHash.h"

namespace {

std::string hex(const unsigned char* bytes, size_t count)
{
    // Each byte becomes two upper-case digits, high nibble first; the byte 0xAB gives "AB".
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string tigerHex(const std::string& data)
{
    // The reference path: the whole input goes in one update call before finalize.
    TigerHash hash;
    hash.update(data.data(), data.size());
    return hex(hash.finalize(), TigerHash::BYTES);
}

// The peer implementation, for lengths that have no published digest.
std::string rhashTigerHex(const std::string& data)
{
    // The function-local static runs rhash_library_init once, on the first call only.
    static const bool ready = (rhash_library_init(), true);
    (void)ready;
    // 24 bytes is the Tiger digest size, matching TigerHash::BYTES as used by tigerHex.
    unsigned char digest[24];
    EXPECT_EQ(0, rhash_msg(RHASH_TIGER, data.data(), data.size(), digest));
    return hex(digest, sizeof digest);
}

std::string pattern(size_t length)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return text;
}

struct Vector {
    std::string input;
    const char* digest;
};

TEST(TigerHash, PublishedVectors)
{
    std::string longInput(65536, '\0');  // the bytes 0, 1, ..., 255 over and over
    for (size_t i = 0; i < longInput.size(); ++i)
        longInput[i] = static_cast<char>(i & 0xFF);
    // Each digest is the hex of the complete input. A failure prints only the first 40 input
    // bytes, since the long input is 64 KiB.
    const std::vector<Vector> vectors = {
        {"", "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"},
        {"abc", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"},
        {"Tiger", "DD00230799F5009FEC6DEBC838BB6A27DF2B9D6F110C7937"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
         "F71C8583902AFB879EDFE610F82C0D4786A3A534504486B5"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ=abcdefghijklmnopqrstuvwxyz+0123456789",
         "48CEEB6308B87D46E95D656112CDF18D97915F9765658957"},
        {"Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
         "8A866829040A410C729AD23F5ADA711603B3CDD357E4C15E"},
        {"Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast "
         "Software Encryption 3, Cambridge.",
         "CE55A6AFD591F5EBAC547FF84F89227F9331DAB0B611C889"},
        {"Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast "
         "Software Encryption 3, Cambridge, 1996.",
         "631ABDD103EB9A3D245B6DFD4D77B257FC7439501D1568DD"},
        {longInput, "FDF4F5B35139F48E710E421BE5AF411DE1A8AAC333F26204"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(v.digest, tigerHex(v.input)) << v.input.substr(0, 40);
}

TEST(TigerHash, Base32OfDigests)
{
    TigerHash empty;
    // Value reaches the digest through the MerkleTree type, and TigerHashValue takes it directly.
    // Both render the 24 bytes as 39 Base32 characters with no padding.
    typedef HashValue<MerkleTree<TigerHash, 1024ull>> Value;
    EXPECT_EQ("GKJ2YYYMCPYCIX4SXOYXM3QWCZ5E4WCJFXPHH4Y", Value(empty.finalize()).toBase32());
    TigerHash abc;
    abc.update("abc", 3);
    EXPECT_EQ("FKVRJBHIYFMPFP5YYX7UDNL2KJISSEY4SV5V7EY", TigerHashValue(abc.finalize()).toBase32());
}

// 55 bytes leave room for the length in the last block, 56 need an extra block, 64 leave an
// empty last block; the lengths around them are where padding goes wrong.
TEST(TigerHash, BlockBoundariesMatchPeer)
{
    for (size_t length : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
        const std::string data = pattern(length);
        // rhash serves as the expected value because these lengths have no fixed digest in the
        // test.
        EXPECT_EQ(rhashTigerHex(data), tigerHex(data)) << "length " << length;
    }
}

TEST(TigerHash, PiecewiseUpdatesEqualOneUpdate)
{
    const std::string data = pattern(1000);
    const std::string whole = tigerHex(data);
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{
             {1, 63, 100}, {64, 64, 0, 1}, {3, 61, 64, 5}, {0, 0, 200}, {55, 1, 8, 63}}) {
        TigerHash hash;
        size_t at = 0;
        for (size_t piece : pieces) {
            hash.update(data.data() + at, piece);
            at += piece;
        }
        // Whatever the pieces, the rest goes in one call.
        hash.update(data.data() + at, data.size() - at);
        EXPECT_EQ(whole, hex(hash.finalize(), TigerHash::BYTES));
    }
    TigerHash byteByByte;
    // Feeding one byte per call exercises the buffering path on every byte.
    for (char c : data)
        byteByByte.update(&c, 1);
    EXPECT_EQ(whole, hex(byteByByte.finalize(), TigerHash::BYTES));
}

TEST(TigerHash, ResultStaysReadableAfterFinalize)
{
    TigerHash hash;
    hash.update("abc", 3);
    const unsigned char* digest = hash.finalize();
    // finalize hands back the same buffer that getResult exposes, so the digest can be read again
    // later.
    EXPECT_EQ(digest, hash.getResult());
    // Reading the result twice must still give the published digest of "abc".
    EXPECT_EQ("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93", hex(hash.getResult(), 24));
}

// Tiger's S-boxes come from its own generation procedure; running it again checks every entry.
TEST(TigerHash, SBoxesAreThePublishedGeneration)
{
    // The table starts as four 256-entry boxes. Entry i holds its low byte i&0xFF in all eight
    // byte positions, so entry 513 begins as 0x0101010101010101.
    std::vector<uint64_t> table(1024);
    for (size_t i = 0; i < 1024; ++i)
        for (unsigned col = 0; col < 8; ++col)
            table[i] |= uint64_t(i & 0xFF) << (8 * col);
    const char* seed = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    uint64_t block[8];
    // The 64-byte seed string is the single message block fed to every compression.
    std::memcpy(block, seed, 64);
    uint64_t state[3] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, 0xF096A5B4C3B2E187ull};
    // The compression of the generation uses the table as it is being built.
    auto compress = [&table](const uint64_t* x_in, uint64_t st[3]) {
        uint64_t x[8];
        std::memcpy(x, x_in, sizeof x);
        uint64_t a = st[0], b = st[1], c = st[2];
        auto bt = [](uint64_t w, int i) { return static_cast<unsigned>(w >> (8 * i)) & 0xFF; };
        auto rnd = [&](uint64_t& ra, uint64_t& rb, uint64_t& rc, uint64_t xv, uint64_t mul) {
            rc ^= xv;
            // Each round uses even-indexed bytes of c to pick entries subtracted from a, and
            // odd-indexed bytes to pick entries added to b, each byte selecting from a different
            // box.
            ra -= table[bt(rc, 0)] ^ table[256 + bt(rc, 2)] ^ table[512 + bt(rc, 4)] ^
                  table[768 + bt(rc, 6)];
            rb += table[768 + bt(rc, 1)] ^ table[512 + bt(rc, 3)] ^ table[256 + bt(rc, 5)] ^
                  table[bt(rc, 7)];
            rb *= mul;
        };
        auto pass = [&](uint64_t& pa, uint64_t& pb, uint64_t& pc, uint64_t mul) {
            rnd(pa, pb, pc, x[0], mul);
            rnd(pb, pc, pa, x[1], mul);
            rnd(pc, pa, pb, x[2], mul);
            rnd(pa, pb, pc, x[3], mul);
            rnd(pb, pc, pa, x[4], mul);
            rnd(pc, pa, pb, x[5], mul);
            rnd(pa, pb, pc, x[6], mul);
            rnd(pb, pc, pa, x[7], mul);
        };
        auto schedule = [&x]() {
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
        };
        pass(a, b, c, 5);
        schedule();
        pass(c, a, b, 7);
        schedule();
        pass(b, c, a, 9);
        st[0] ^= a;
        st[1] = b - st[1];
        st[2] += c;
    };
    // Gives byte col of table entry i in memory order, so swaps move single byte columns between
    // entries.
    auto byteAt = [&table](size_t i, unsigned col) -> unsigned char& {
        return reinterpret_cast<unsigned char*>(&table[i])[col];
    };
    // Starting at 2 makes the first step recompress and then use state[0]. The next two steps use
    // state[1] and state[2] before compressing again, so each compression drives three swaps.
    int abc = 2;
    for (int passNo = 0; passNo < 5; ++passNo)
        for (size_t i = 0; i < 256; ++i)
            for (size_t sb = 0; sb < 1024; sb += 256) {
                if (++abc == 3) {
                    abc = 0;
                    compress(block, state);
                }
                for (unsigned col = 0; col < 8; ++col) {
                    // For each byte column, the column byte of the chosen state word picks a
                    // partner entry j inside the same 256-entry box. That column is swapped
                    // between entry sb+i and j.
                    const size_t j = sb + ((state[abc] >> (8 * col)) & 0xFF);
                    std::swap(byteAt(sb + i, col), byteAt(j, col));
                }
            }
    // ASSERT stops at the first differing entry, so a single message reports it.
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(table[i], TigerHash::table[i]) << "entry " << i;
}

}  // namespace
