/*
 * Pins level_exponent and level_bytes to fixed values: each exponent covers a range of element
 * counts, and the byte count follows from the exponent. level_bytes answers -1 for a level past
 * the largest size or past a given limit.
 */
#include "nif/bloomset/src/level_sizing.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using bloomset::level_bytes;
using bloomset::level_exponent;

// An inclusive range of element counts, first to last, and the exponent and byte count that every
// count in it must get.
struct SizeRow {
    uint64_t first;
    uint64_t last;
    int mb;
    int64_t bytes;
};

TEST(LevelSizing, ByteCountTable)
{
    const SizeRow rows[] = {
        {0, 1, 1, 9},
        {2, 2, 2, 18},
        {3, 5, 3, 37},
        {6, 10, 4, 74},
        {11, 22, 5, 148},
        {23, 44, 6, 296},
        {45, 89, 7, 592},
        {90, 179, 8, 1184},
        {719, 1436, 11, 9472},
        {5749, 11498, 14, 75776},
        {91989, 183976, 18, 1212416},
        {735908, 1471815, 21, 9699328},
    };
    for (auto const& r : rows) {
        for (uint64_t n : {r.first, r.last}) {
            EXPECT_EQ(r.mb, level_exponent(n)) << "n=" << n;
            // From exponent 3 on, the bytes double with each step: 37, 74, ... 1184 at 8, then
            // 1184 × 8 = 9472 at 11.
            EXPECT_EQ(r.bytes, level_bytes(n)) << "n=" << n;
        }
    }
}

TEST(LevelSizing, ExponentGrowsAtEachListedFirstSize)
{
    const uint64_t first[] = {2,       3,       6,        11,      23,     45,     90,
                              180,     359,     719,      1437,    2875,   5749,   11499,
                              22997,   45994,   91989,    183977,  367954, 735908, 1471816,
                              2943632, 5887264, 11774528, 23549056};
    int mb = 2;
    for (uint64_t n : first) {
        EXPECT_EQ(mb, level_exponent(n)) << "n=" << n;
        // Each listed count is the first of its exponent, so 2 gives 2 while 1 still gives 1.
        EXPECT_EQ(mb - 1, level_exponent(n - 1)) << "n=" << n - 1;
        ++mb;
    }
}

TEST(LevelSizing, LargestLevelsAndRefusals)
{
    EXPECT_EQ(27, level_exponent(47098111));
    EXPECT_EQ(620756992, level_bytes(47098111));
    EXPECT_EQ(28, level_exponent(94196222));
    EXPECT_EQ(1241513984, level_bytes(94196222));
    // Mb 29 would need more than 2^31 - 1 bytes.
    EXPECT_EQ(29, level_exponent(188392443));
    EXPECT_EQ(-1, level_bytes(188392443));
    EXPECT_EQ(-1, level_bytes(std::numeric_limits<uint64_t>::max()));
    // A configured limit refuses smaller levels too.
    EXPECT_EQ(9472, level_bytes(1000, 9472));
    // Count 1000 needs 9472 bytes, so a limit of 9472 allows it and 9471 refuses it.
    EXPECT_EQ(-1, level_bytes(1000, 9471));
}

}  // namespace
