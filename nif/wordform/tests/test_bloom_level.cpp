// The hash and the bit positions that stored dictionaries depend on, bit for bit.
#include "nif/wordform/src/bloom_level.h"
#include "nif/wordform/src/fnv.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace wordform {
namespace {

// The positions as the formula states them, with plain remainders.
std::vector<uint32_t> formula_positions(uint64_t hash, uint32_t m, int32_t hcount)
{
    // Positions from the formula itself: the first is the low 32 bits of the hash mod m, the step
    // is the high 32 bits mod m, and an hcount below 1 still gives one position; walked_positions
    // must match this list exactly.
    std::vector<uint32_t> out;
    uint32_t p = uint32_t(hash) % m;
    const uint32_t step = uint32_t(hash >> 32) % m;
    for (int32_t i = 0; i < (hcount > 1 ? hcount : 1); ++i) {
        out.push_back(p);
        p = uint32_t(p + step) % m;  // the sum wraps at 2^32 before the remainder
    }
    return out;
}

// Collects the positions in the order the library's walk hands them to the callback, so they can
// be compared with formula_positions.
std::vector<uint32_t> walked_positions(uint64_t hash, uint32_t m, int32_t hcount)
{
    std::vector<uint32_t> out;
    for_each_position(hash, bit_modulus(m), hcount, [&](uint32_t p) {
        out.push_back(p);
        return true;
    });
    return out;
}

TEST(Fnv, UnitsAreHashedWhole)
{
    // An empty input leaves the hash at its starting value, and a trailing zero unit still changes
    // the hash, so the length given is honoured instead of stopping at a zero.
    EXPECT_EQ(0xcbf29ce484222325ULL, fnv1a_64w(u"", 0));
    const char16_t a0[] = {0x0041, 0x0000};
    EXPECT_NE(fnv1a_64w(a0, 1), fnv1a_64w(a0, 2));
    // One 16-bit unit is one step, not two byte steps.
    EXPECT_EQ(fnv_step(fnv_basis, 0x3042), fnv1a_64w(u"\u3042", 1));
    EXPECT_NE(fnv_step(fnv_step(fnv_basis, 0x42), 0x30), fnv1a_64w(u"\u3042", 1));
}

TEST(Fnv, KeywordHashesOfTheDeclarationMachine)
{
    struct Case {
        const char* word;
        uint64_t hash;
    };
    // Pinned hash values: any change to how fnv_ascii hashes ASCII text fails these cases.
    const Case cases[] = {
        {"meta", 0x4320e9a2e32eac38ULL},     {"http", 0x8874a3cc15dc8285ULL},
        {"equiv", 0x6a951dd70f5c5005ULL},    {"content", 0x420c75b526b35282ULL},
        {"type", 0xa79439ef7bfa9c2dULL},     {"charset", 0x8a3eab78034977ebULL},
        {"xml", 0xbfb0c0197fed4cb6ULL},      {"version", 0xbb62c62c9808ea37ULL},
        {"encoding", 0xb2da471cf8314f70ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hash, fnv_ascii(c.word)) << c.word;
}

TEST(BloomLevel, OneByteLevelWalksEveryBit)
{
    // Worked: the low half 10 gives p = 10 % 8 = 2 and the high half gives step 3, so positions
    // run 2, 5, 8 % 8 = 0, 3 and on; 3 and 8 share no factor, so the first eight visit all eight
    // bits and the one-byte level becomes 0xFF.
    const uint64_t hash = (uint64_t(3) << 32) | 10;
    EXPECT_EQ((std::vector<uint32_t>{2, 5, 0, 3, 6, 1, 4, 7, 2, 5, 0, 3}),
              walked_positions(hash, 8, 12));
    dict_bloom_field_t level(1, 1);
    level.insert_hash(hash);
    EXPECT_EQ(0xFF, level.data()[0]);
    // size() counts inserted words, not set bits: one insert gives 1.
    EXPECT_EQ(1u, level.size());
}

TEST(BloomLevel, HashCountOfZeroOrLessSetsOneBit)
{
    // Zero and negative counts act as one, so exactly one bit is set and the word is still found.
    for (int32_t hcount : {0, 1, -7}) {
        dict_bloom_field_t level(1, 64);
        level.hcount = hcount;
        level.insert_hash(0x123456789ULL);
        int bits = 0;
        for (size_t i = 0; i < level.byte_count(); ++i)
            bits += __builtin_popcount(level.data()[i]);
        EXPECT_EQ(1, bits) << hcount;
        EXPECT_TRUE(level.is_contain(0x123456789ULL));
    }
}

// Bit counts up to just below 2^32, where p + step passes 2^32 and wraps before the remainder.
TEST(BloomLevel, PositionsFollowTheFormulaAtEveryBitCount)
{
    std::mt19937_64 random(7);
    // Bit counts go from one byte to near 2^32; with 0x80000008 and 0xFFFFFFF8 many hashes make p
    // + step pass 2^32, which exercises the wrap in the library's walk.
    for (uint32_t m : {8u, 24u, 5242880u * 8, 6553500u * 8, 0x80000008u, 0xFFFFFFF8u}) {
        for (int i = 0; i < 2000; ++i) {
            const uint64_t hash = random();
            ASSERT_EQ(formula_positions(hash, m, 12), walked_positions(hash, m, 12))
                << m << " " << hash;
        }
        // p and step both just below m: every sum passes m, and at the top of the range 2^32.
        const uint64_t edge = (uint64_t(m - 1) << 32) | (m - 1);
        // For m = 0xFFFFFFF8 the edge gives p = step = m - 1, and p + step = 0x1FFFFFFEE wraps to
        // 0xFFFFFFEE, which is already below m.
        EXPECT_EQ(formula_positions(edge, m, 12), walked_positions(edge, m, 12)) << m;
    }
}

TEST(BloomLevel, InsertedWordsAreFoundAndOthersMostlyNot)
{
    // A 6553500-byte level holding the ten thousand words "w0" to "w9999"; every inserted word
    // must be found, and the ASSERT stops at the first miss.
    dict_bloom_field_t level(5, 6553500);
    std::vector<std::u16string> words;
    for (int i = 0; i < 10000; ++i) {
        std::u16string w = u"w";
        for (char c : std::to_string(i))
            w += char16_t(c);
        words.push_back(w);
        level.insert(w.data(), w.size());
    }
    for (const auto& w : words)
        ASSERT_TRUE(level.is_contain(fnv1a_64w(w)));
    int false_hits = 0;
    // Ten thousand probes of "x" plus one unit, none of them inserted; fewer than three may answer
    // present.
    for (int i = 0; i < 10000; ++i)
        false_hits += level.is_contain(fnv1a_64w(u"x" + std::u16string(1, char16_t(i))));
    EXPECT_LT(false_hits, 3);
}

TEST(BloomLevel, LevelWithoutBytesHoldsNothing)
{
    // A default-made level has no bytes: inserting only counts the word, and no hash, zero
    // included, is reported present.
    dict_bloom_field_t empty;
    empty.insert(u"cat", 3);
    EXPECT_EQ(1u, empty.size());
    EXPECT_FALSE(empty.is_contain(fnv1a_64w(u"cat")));
    EXPECT_FALSE(empty.is_contain(0));

    dict_bloom_field_t moved(1, 8);
    moved.insert(u"cat", 3);
    // After the move the taker holds the bits and the source answers no.
    dict_bloom_field_t taker(std::move(moved));
    EXPECT_TRUE(taker.is_contain(fnv1a_64w(u"cat")));
    EXPECT_FALSE(moved.is_contain(fnv1a_64w(u"cat")));  // NOLINT: a moved-from level holds nothing
}

TEST(BloomLevel, LevelsOf2To29BytesAreRefusedBeforeAllocating)
{
    // A level of exactly max_bytes is already refused with std::length_error, and so is an
    // uninitialised one of 2^40 bytes.
    EXPECT_THROW(dict_bloom_field_t(1, dict_bloom_field_t::max_bytes), std::length_error);
    EXPECT_THROW(dict_bloom_field_t::uninitialised(1, size_t(1) << 40), std::length_error);
}

}  // namespace
}  // namespace wordform
