/*
 * Tests of BufferSerializer over caller-owned byte arrays: integers are big-endian, every read is
 * checked against the end and throws Serializer::exception without moving the cursor, and strings
 * carry a length prefix whose width is chosen per call. FixedBuffer is checked for zero-filled
 * storage and a null buffer at size zero.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Common/codec/FixedBuffer.h"
#include "Common/codec/serializer.h"

using Utils::BufferSerializer;
using Utils::Serializer;

TEST(BufferSerializer, WritesAndReadsBigEndian)
{
    unsigned char buf[4] = {};
    BufferSerializer bs;
    bs.init(buf, sizeof buf);
    // Most significant byte first: 1 becomes 00 00 00 01.
    bs.write_uint32(1);
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(1, buf[3]);
    unsigned char two[2] = {1, 2};
    bs.init(two, 2);
    // Bytes 01 02 read as 1 * 256 + 2 = 258.
    EXPECT_EQ(258, bs.read_uint16());
}

TEST(BufferSerializer, OverrunThrowsAndLeavesCursor)
{
    unsigned char buf[3] = {1, 2, 3};
    BufferSerializer bs;
    bs.init(buf, 3);
    // A failed read leaves pos at 0, and get() returns the current pointer without advancing.
    EXPECT_THROW(bs.read(4), Serializer::exception);
    EXPECT_EQ(0u, bs.pos());
    EXPECT_EQ(buf, bs.get(3));
    EXPECT_EQ(0u, bs.pos());
    bs.read(3);
    EXPECT_NO_THROW(bs.get(0));  // zero bytes at the very end
}

TEST(BufferSerializer, RangeTestCannotWrap)
{
    unsigned char buf[4] = {};
    BufferSerializer bs;
    bs.init(buf, 4);
    bs.read(2);
    // The test must not wrap: from position 2, pos + max would overflow to a small value.
    EXPECT_FALSE(bs.has(std::numeric_limits<Serializer::Pos>::max()));
    EXPECT_THROW(bs.read(std::numeric_limits<Serializer::Pos>::max() - 1), Serializer::exception);
    // A position past the end is accepted; afterwards nothing, not even zero bytes, is available.
    bs.set_pos(10);
    EXPECT_TRUE(bs.done());
    EXPECT_FALSE(bs.has(0));
    EXPECT_THROW(bs.read_uint8(), Serializer::exception);
}

TEST(BufferSerializer, ReadStringReportsShortText)
{
    std::string s = "keep";
    unsigned char shortText[] = {0, 5, 'a', 'b'};
    BufferSerializer bs;
    bs.init(shortText, sizeof shortText);
    // The two-byte prefix says 5 but only 2 bytes follow: false, text untouched, prefix consumed.
    EXPECT_FALSE(bs.read_string(s, 2));
    EXPECT_EQ("keep", s);
    EXPECT_EQ(2u, bs.pos());

    unsigned char whole[] = {0, 2, 'a', 'b'};
    bs.init(whole, sizeof whole);
    EXPECT_TRUE(bs.read_string(s, 2));
    EXPECT_EQ("ab", s);

    bs.init(whole, sizeof whole);
    EXPECT_TRUE(bs.read_string(s, 3));  // no such width: an empty text, nothing consumed
    EXPECT_EQ("", s);
    EXPECT_EQ(0u, bs.pos());
}

TEST(BufferSerializer, ReadStringIntoTooSmallCapacityFails)
{
    unsigned char data[] = {4, 'a', 'b', 'c', 'd'};
    char out[8] = "xxxxxxx";
    BufferSerializer bs;
    bs.init(data, sizeof data);
    // One-byte prefix 4 exceeds capacity 3, so the read fails and the array is untouched.
    EXPECT_FALSE(bs.read_string(out, 3, 1));
    EXPECT_EQ(std::string("xxxxxxx"), out);
    bs.init(data, sizeof data);
    EXPECT_TRUE(bs.read_string(out, 4, 1));
    EXPECT_EQ(std::string("abcd"), std::string(out, 4));
}

TEST(BufferSerializer, WriteStringWidths)
{
    unsigned char buf[8] = {};
    BufferSerializer bs;
    bs.init(buf, sizeof buf);
    // Width 3 is not supported and writes nothing; width 1 writes one length byte then the text.
    bs.write_string("abc", 3, 3);
    EXPECT_EQ(0u, bs.pos());
    bs.write_string("abc", 3, 1);
    EXPECT_EQ(4u, bs.pos());
    EXPECT_EQ(3, buf[0]);
    EXPECT_EQ('c', buf[3]);
}

TEST(FixedBuffer, SizesAndZeroes)
{
    // Size zero holds no storage; setSize(0) releases it back to null.
    Utils::FixedBuffer empty(0);
    EXPECT_EQ(nullptr, empty.buffer());
    EXPECT_EQ(0u, empty.size());
    Utils::FixedBuffer sixteen(16);
    ASSERT_EQ(16u, sixteen.size());
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(0, sixteen.buffer()[i]);
    sixteen.setSize(0);
    EXPECT_EQ(nullptr, sixteen.buffer());
}
