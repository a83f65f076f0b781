/*
 * Checks how sym_map turns byte counts into codes: build numbers the seen bytes from 3 upward,
 * most frequent first, and leaves unseen bytes at 0. next_code is one past the last code given.
 */
#include "pattern/sym_map.h"

#include <gtest/gtest.h>

using pattern::sym_map;

TEST(SymMap, FrequentBytesGetSmallCodesAndTiesGoByByteValue)
{
    sym_map m;
    for (int b : {int{'z'}, int{'b'}, int{'a'}, int{'z'}, 0xff, 0x00})
        m.add_sym(static_cast<unsigned char>(b));
    m.build();
    EXPECT_EQ(m.code('z'), 3);  // counted twice
    EXPECT_EQ(m.code(0x00), 4);
    EXPECT_EQ(m.code('a'), 5);
    EXPECT_EQ(m.code('b'), 6);
    EXPECT_EQ(m.code(0xff), 7);
    EXPECT_EQ(m.code('c'), 0);
    EXPECT_EQ(m.next_code(), 8u);
    unsigned short out[256];
    m.get_map(out);
    EXPECT_EQ(out['z'], 3);
    EXPECT_EQ(out['q'], 0);
}

TEST(SymMap, EmptyMapHasNoCodes)
{
    sym_map m;
    m.build();
    // Even with no bytes added, codes would start at 3.
    EXPECT_EQ(m.next_code(), 3u);
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(m.code(static_cast<unsigned char>(b)), 0);
}
