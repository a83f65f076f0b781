// Large content blocks: anonymous mappings, reused after release when the size fits.
#include "mime/entity/MimeMappedBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MappedBlocks, ReleasedBlockServesTheNextContentOfItsSize)
{
    mime::MappedBlock first = mime::takeMappedBlock(1 << 20);
    ASSERT_NE(first.data, nullptr);
    EXPECT_GE(first.size, 1u << 20);
    std::memset(first.data, 'x', first.size);
    mime::releaseMappedBlock(first);

    mime::MappedBlock again = mime::takeMappedBlock((1 << 20) - 100);
    EXPECT_EQ(again.data, first.data);
    // A kept block more than twice the size asked for stays kept; the small request maps anew.
    mime::MappedBlock small = mime::takeMappedBlock(400000);
    ASSERT_NE(small.data, nullptr);
    mime::releaseMappedBlock(again);
    mime::MappedBlock other = mime::takeMappedBlock(300000);
    EXPECT_NE(other.data, again.data);
    mime::releaseMappedBlock(small);
    mime::releaseMappedBlock(other);
}

}  // namespace
