// The owner of one anonymous mapping: zero bytes, pieces given back or unmapped, moves that
// leave one owner, and an answer for memory that cannot be had.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "Common/memory/AnonymousBlock.h"
#include "Common/memory/PageAdvice.h"

namespace {

using Utils::Memory::AnonymousBlock;
using Utils::Memory::pageSize;

bool allZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Whether the page at `p` is still mapped.
bool mapped(const void* p)
{
    unsigned char state;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / pageSize() * pageSize());
    return ::mincore(page, pageSize(), &state) == 0;
}

TEST(AnonymousBlock, MapsZeroBytesThatCanBeWritten)
{
    struct Case {
        size_t size;
        AnonymousBlock::Pages pages;
    };
    const Case cases[] = {
        {1, AnonymousBlock::Pages::onTouch},
        {3 * pageSize() + 5, AnonymousBlock::Pages::onTouch},
        {3 * pageSize() + 5, AnonymousBlock::Pages::populated},
        {size_t(4) << 20, AnonymousBlock::Pages::populated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        AnonymousBlock block(c.size, c.pages);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block.size(), c.size);
        EXPECT_TRUE(allZero(block.data(), c.size));
        block.preferHugePages();
        block.prepareForWriting(0, c.size);
        std::memset(block.data(), 'x', c.size);
        EXPECT_EQ(block.data()[c.size - 1], 'x');
    }
}

TEST(AnonymousBlock, ReleasedPagesReadBackZeroAndTheirNeighboursStay)
{
    const size_t page = pageSize();
    AnonymousBlock block(4 * page);
    std::memset(block.data(), 'x', block.size());
    // From the middle of page 0 to the middle of page 3: only pages 1 and 2 lie wholly inside.
    block.releasePages(page / 2, 3 * page);
    EXPECT_EQ(block.size(), 4 * page);
    EXPECT_EQ(block.data()[page - 1], 'x');
    EXPECT_TRUE(allZero(block.data() + page, 2 * page));
    EXPECT_EQ(block.data()[3 * page], 'x');
    // A range past the end stops at the end.
    block.releasePages(3 * page, 10 * page);
    EXPECT_TRUE(allZero(block.data() + 3 * page, page));
}

TEST(AnonymousBlock, ShrinkUnmapsTheTailAPieceAtATime)
{
    const size_t page = pageSize();
    AnonymousBlock block(4 * page);
    unsigned char* data = block.data();
    std::memset(data, 'x', block.size());
    block.shrink(page + 1);  // keeps the page the last byte is in
    EXPECT_EQ(block.size(), page + 1);
    EXPECT_TRUE(mapped(data + page));
    EXPECT_FALSE(mapped(data + 2 * page));
    EXPECT_EQ(data[page], 'x');
    block.shrink(0);
    EXPECT_TRUE(block.empty());
    EXPECT_FALSE(mapped(data));
}

TEST(AnonymousBlock, MoveLeavesTheSourceEmptyAndOneOwner)
{
    AnonymousBlock source(pageSize());
    unsigned char* data = source.data();
    AnonymousBlock moved(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(moved.data(), data);

    AnonymousBlock other(pageSize());
    unsigned char* replaced = other.data();
    other = std::move(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(other.data(), data);
    EXPECT_FALSE(mapped(replaced));  // the block it held went

    other = AnonymousBlock();
    EXPECT_FALSE(mapped(data));
}

TEST(AnonymousBlock, DetachedMappingLivesUntilAdoptedAgain)
{
    AnonymousBlock block(pageSize());
    const size_t size = block.size();
    unsigned char* data = block.detach();
    EXPECT_TRUE(block.empty());
    block = AnonymousBlock();
    EXPECT_TRUE(mapped(data));
    AnonymousBlock::adopt(data, size);
    EXPECT_FALSE(mapped(data));
    EXPECT_TRUE(AnonymousBlock::adopt(nullptr, size).empty());
}

TEST(AnonymousBlock, MemoryThatCannotBeHadIsAnEmptyBlockOrBadAlloc)
{
    for (size_t size : {size_t(0), SIZE_MAX, SIZE_MAX / 2}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(AnonymousBlock::tryMap(size).empty());
        EXPECT_THROW(AnonymousBlock block(size), std::bad_alloc);
    }
}

}  // namespace
