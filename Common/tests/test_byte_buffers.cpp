// The cache of released memory: best fit, bounds on what it keeps, and the byte vectors that
// requests, replies and binary arguments take from it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/codec/ipcparams.h"
#include "Common/memory/ByteBuffers.h"
#include "Common/memory/ReuseCache.h"

namespace {

// A block that records its release.
struct Probe {
    size_t size = 0;
    int id = 0;
};

std::vector<int>& released()
{
    static std::vector<int> ids;
    return ids;
}

struct ProbeTraits {
    static size_t bytes(const Probe& p) { return p.size; }
    static void release(Probe& p)
    {
        released().push_back(p.id);
        p = Probe();
    }
};

typedef Utils::ReuseCache<Probe, ProbeTraits> ProbeCache;

TEST(ReuseCache, TakesTheSmallestBlockThatFitsWithoutDoubling)
{
    released().clear();
    ProbeCache cache(1000, 8);
    cache.keep(Probe{400, 1});
    cache.keep(Probe{120, 2});
    cache.keep(Probe{200, 3});
    Probe got;
    ASSERT_TRUE(cache.take(110, got));
    EXPECT_EQ(2, got.id);
    // 400 would waste more than the 150 asked for; 200 fits.
    ASSERT_TRUE(cache.take(150, got));
    EXPECT_EQ(3, got.id);
    EXPECT_FALSE(cache.take(100, got)) << "only 400 is left: more than twice the size";
    EXPECT_FALSE(cache.take(401, got));
    EXPECT_EQ(400u, cache.keptBytes());
    EXPECT_TRUE(released().empty());
}

TEST(ReuseCache, KeepsWithinItsBoundsAndReleasesTheOldestFirst)
{
    released().clear();
    ProbeCache cache(1000, 3);
    cache.keep(Probe{2000, 1});  // larger than the whole cache
    EXPECT_EQ(std::vector<int>{1}, released());
    cache.keep(Probe{400, 2});
    cache.keep(Probe{400, 3});
    cache.keep(Probe{400, 4});  // 1200 bytes: the oldest goes
    EXPECT_EQ((std::vector<int>{1, 2}), released());
    cache.keep(Probe{10, 5});
    cache.keep(Probe{10, 6});  // four blocks: the oldest goes
    EXPECT_EQ((std::vector<int>{1, 2, 3}), released());
    EXPECT_EQ(420u, cache.keptBytes());
    cache.clear();
    EXPECT_EQ(0u, cache.keptBytes());
    EXPECT_EQ(6u, released().size());
}

TEST(ByteBuffers, ALargeVectorGivenBackServesTheNextOfItsSize)
{
    std::vector<unsigned char> first = Utils::ByteBuffers::take(1 << 20);
    first.resize(1 << 20, 'x');
    const unsigned char* room = first.data();
    Utils::ByteBuffers::give(std::move(first));
    std::vector<unsigned char> again = Utils::ByteBuffers::take((1 << 20) - 1000);
    EXPECT_EQ(room, again.data());
    EXPECT_TRUE(again.empty()) << "a kept vector comes back without its bytes";
    EXPECT_GE(again.capacity(), size_t(1) << 20);
    Utils::ByteBuffers::give(std::move(again));
}

TEST(ByteBuffers, SmallVectorsAreLeftToTheAllocator)
{
    const size_t before = Utils::ByteBuffers::keptBytes();
    std::vector<unsigned char> small(1000, 1);
    Utils::ByteBuffers::give(std::move(small));
    EXPECT_EQ(before, Utils::ByteBuffers::keptBytes());
}

TEST(ByteBuffers, GrowingKeepsTheBytes)
{
    std::vector<unsigned char> v = {1, 2, 3};
    Utils::ByteBuffers::reserve(v, 300000);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), v);
    EXPECT_GE(v.capacity(), 300000u);
    std::vector<unsigned char> big(200000, 7);
    Utils::ByteBuffers::assign(v, big.data(), big.size());
    EXPECT_EQ(big, v);
}

// A binary argument read and copied twice and dropped, again and again: its room is reused.
TEST(ByteBuffers, BinaryArgumentsReuseTheirRoom)
{
    CIPCParams term;
    addparam(term, binary_buffer(3 << 20));
    const unsigned char* seen = nullptr;
    for (int round = 0; round < 3; ++round) {
        term.reset_pos();
        binary_buffer read;
        ASSERT_TRUE(getparam(term, read));
        binary_buffer copy(read);
        ASSERT_EQ(read.size(), copy.size());
        if (round == 2) {
            EXPECT_TRUE(read.data() == seen || copy.data() == seen);
        }
        seen = copy.data();
    }
}

}  // namespace
