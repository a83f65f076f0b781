/*
 * Checks the 64-bit FNV-1a hash and a single bloom level. The hash is compared with known values
 * and with its byte order in the output buffer. The level tests cover the exact bits a word sets,
 * how inserts are counted and the 32-bit bit modulus. They also cover the edge cases of no usable
 * bits, hash counts of one or less and a negative size, and the rate formulas. bytes_of and
 * set_bits read a level's raw bytes, with bit b at byte b/8, bit b%8.
 */
#include "nif/bloomset/src/bloom_dict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

namespace {

std::vector<uint8_t> bytes_of(bloomset_dict_bloom_field_t const& level)
{
    return std::vector<uint8_t>(level.data(), level.data() + level.byte_count());
}

std::set<size_t> set_bits(bloomset_dict_bloom_field_t const& level)
{
    std::set<size_t> bits;
    for (size_t b = 0; b < level.byte_count() * 8; ++b)
        if (level.data()[b >> 3] & (1u << (b & 7)))
            bits.insert(b);
    return bits;
}

struct HashCase {
    const char* text;
    uint64_t hash;
};

TEST(BloomHash, Fnv1a64GoldenValues)
{
    const HashCase cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"abc", 0xe71fa2190541574bULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (auto const& c : cases) {
        std::string text(c.text);
        EXPECT_EQ(c.hash, get_hash(text)) << text;
        // fnv1a_64 writes the hash into out least significant byte first, which the loop checks
        // byte by byte.
        uint8_t out[8];
        fnv1a_64(reinterpret_cast<uint8_t const*>(text.data()), text.size(), out);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<uint8_t>(c.hash >> (8 * i)), out[i]) << text << " byte " << i;
    }
}

TEST(BloomHash, WideHashXorsWholeUnits)
{
    EXPECT_EQ(get_hash(std::string("a")), fnv1a_64w(u"a"));
    // The wide hash folds in each 16-bit unit whole, so "a" hashes as in the narrow form, while a
    // unit above 255 changes the result.
    EXPECT_EQ(0xaf62bd4c860004dfULL, fnv1a_64w(u"\u0100"));
}

TEST(BloomLevel, AbcInNineByteLevel)
{
    bloomset_dict_bloom_field_t level(0, 9);
    level.insert(std::string("abc"));
    std::vector<uint8_t> const expected = {0, 1, 8, 32, 128, 0, 2, 16, 64};
    EXPECT_EQ(expected, bytes_of(level));
    EXPECT_EQ(1u, level.elem_count());
    EXPECT_TRUE(level.is_contain(std::string("abc")));

    // The second insert of the same word sets no new bit yet is counted again: elem_count counts
    // inserts, not distinct words.
    level.insert(std::string("abc"));
    EXPECT_EQ(expected, bytes_of(level));
    EXPECT_EQ(2u, level.elem_count());
}

TEST(BloomLevel, EmptyWordSetsPositionsOfTheOffsetBasis)
{
    bloomset_dict_bloom_field_t level(0, 16);
    level.insert(std::string());
    // lo 0x84222325 % 128 = 37, hi 0xcbf29ce4 % 128 = 100, stepping by 100 modulo 128.
    EXPECT_EQ((std::set<size_t>{37, 9, 109, 81, 53, 25, 125}), set_bits(level));
}

TEST(BloomLevel, HashCountOfOneOrLessUsesOnePosition)
{
    // The list includes the smallest int, so every hash count of one or less, even a negative one,
    // sets only the first position, bit 37.
    for (int k : {1, 0, -1, -2147483647 - 1}) {
        bloomset_dict_bloom_field_t level(0, 16);
        level.set_hash_count(k);
        level.insert(std::string());
        EXPECT_EQ((std::set<size_t>{37}), set_bits(level)) << "k=" << k;
        EXPECT_TRUE(level.is_contain(get_hash(std::string())));
    }
}

TEST(BloomLevel, QueryStopsAtAClearBit)
{
    bloomset_dict_bloom_field_t level(0, 9);
    level.insert(std::string("abc"));
    EXPECT_FALSE(level.is_contain(std::string("abd")));
}

TEST(BloomLevel, CombinedWordsAreOneElement)
{
    bloomset_dict_bloom_field_t level(0, 64);
    std::vector<std::string> words = {"alpha", "beta"};
    level.insert(words);
    EXPECT_EQ(1u, level.elem_count());
    EXPECT_TRUE(level.is_contain(std::vector<uint64_t>{get_hash(words[0]), get_hash(words[1])}));
    EXPECT_FALSE(level.is_contain(std::vector<uint64_t>{get_hash(words[1]), get_hash(words[0])}));
}

TEST(BloomLevel, ModulusIsTheBitCountReducedTo32Bits)
{
    // The bit count is the byte count times 8 kept to 32 bits: 9 bytes give 72, 620756992 bytes
    // give 4966055936 less 2^32, and 2^29 or 3·2^29 bytes give a multiple of 2^32, hence 0.
    EXPECT_EQ(72u, bit_modulus(9));
    EXPECT_EQ(671088640u, bit_modulus(620756992));
    EXPECT_EQ(0u, bit_modulus(size_t(1) << 29));
    EXPECT_EQ(0u, bit_modulus(size_t(3) << 29));
}

TEST(BloomLevel, LevelWithoutUsableBitsHoldsNothing)
{
    // With zero bytes the modulus is 0, so inserts only raise the count and every query answers
    // false.
    bloomset_dict_bloom_field_t level(3, 0);
    level.insert(std::string("abc"));
    EXPECT_EQ(1u, level.elem_count());
    EXPECT_FALSE(level.is_contain(std::string("abc")));
    EXPECT_FALSE(level.is_contain(get_hash(std::string())));
}

TEST(BloomLevel, NegativeSizeIsRefused)
{
    EXPECT_THROW(bloomset_dict_bloom_field_t(0, -1), std::length_error);
}

TEST(BloomLevel, RateFormulas)
{
    bloomset_dict_bloom_field_t level(0, 1000);
    for (int i = 0; i < 500; ++i)
        level.insert(std::to_string(i));
    // 1000 bytes are 8000 bits; with 7 hashes and 500 words the rate is (1 - e^(-7·500/8000))^7.
    double const expected = std::pow(1 - std::exp(-7.0 * 500 / 8000), 7);
    EXPECT_NEAR(expected, level.false_positive_rate(), 1e-12);
    // r = 10: 0.6931471805599453 * 3.8^(1/14.2) * 10 = 7.6...
    EXPECT_EQ(7u, bloom_filter_optimal_n_hash_functions(1000, 100));
}

}  // namespace
