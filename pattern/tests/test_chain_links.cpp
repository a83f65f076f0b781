// Dictionary links are found by rank over one bit per cell: every marked state gets its own
// link back, across the 64-cell blocks, and every other state none.
#include <gtest/gtest.h>

#include <algorithm>

#include "pattern/chain_links.h"

TEST(ChainLinks, EachMarkedStateKeepsItsLink)
{
    const std::uint32_t cells = 1000;
    const std::vector<std::uint32_t> marked = {1, 2, 62, 63, 64, 65, 127, 128, 200, 640, 999};
    pattern::chain_links links;
    links.reset(cells);
    for (std::uint32_t s : marked)
        links.mark(s);
    links.index();
    for (std::uint32_t s : marked)
        links.set(s, s * 7 + 1);
    std::size_t seen = 0;
    for (std::uint32_t s = 0; s < cells; ++s) {
        const bool is_marked = std::find(marked.begin(), marked.end(), s) != marked.end();
        EXPECT_EQ(links.marked(s), is_marked) << s;
        EXPECT_EQ(links.get(s), is_marked ? s * 7 + 1 : 0) << s;
        seen += is_marked;
    }
    EXPECT_EQ(seen, marked.size());
}

TEST(ChainLinks, NoCellsNoLinks)
{
    pattern::chain_links links;
    EXPECT_EQ(links.get(0), 0u);
    links.reset(0);
    links.index();
    EXPECT_EQ(links.get(0), 0u);
}
