/*
 * Checks the reader of the binary form of a level list and the guards a level must pass before it
 * enters a list. Levels come as a list or tuple of level tuples or lists, each holding a word
 * count, a hash count and a filter. The filter may be a binary, text or a list of small integers,
 * and any further elements are ignored. Forms that are cut short, too deep or carry impossible
 * counts are refused or make the reader throw, and both count as refusal. A round trip encodes a
 * list's base levels with CIPCParams and loads them back.
 */
#include "nif/bloomset/src/level_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// 131 followed by the term, as term_to_binary gives it.
bytes form(bytes const& term)
{
    // The vector starts as all 131, and the term then overwrites every byte but the first.
    bytes out(term.size() + 1, 131);
    std::copy(term.begin(), term.end(), out.begin() + 1);
    return out;
}

bool read(bytes const& b, std::vector<level_t>& levels)
{
    return read_binary_form(b.data(), b.size(), levels);
}

struct FormCase {
    const char* label;
    bytes term;
    bool ok;
    size_t levels;
};

TEST(BinaryForm, AcceptedAndRefusedShapes)
{
    const FormCase cases[] = {
        {"bare [] reads as empty text and is refused", {106}, false, 0},
        {"{} is an empty level list", {104, 0}, true, 0},
        {"a level that is not a tuple or list", {108, 0, 0, 0, 1, 97, 5, 106}, false, 0},
        {"an atom", {115, 1, 'x'}, false, 0},
        {"a binary is text, which a level list refuses", {109, 0, 0, 0, 1, 7}, false, 0},
        {"one empty level tuple", {108, 0, 0, 0, 1, 104, 0, 106}, true, 1},
        {"a tuple of two level lists", {104, 2, 106, 106}, false, 0},
    };
    for (auto const& c : cases) {
        std::vector<level_t> levels;
        // In each refused case here, no level is left behind in levels.
        EXPECT_EQ(c.ok, read(form(c.term), levels)) << c.label;
        EXPECT_EQ(c.levels, levels.size()) << c.label;
    }
    std::vector<level_t> levels;
    // With no bytes there is no version byte, so the read is refused.
    EXPECT_FALSE(read_binary_form(nullptr, 0, levels)) << "no version byte";
}

TEST(BinaryForm, ReadsCountsAndEachFilterKind)
{
    // [{3, 7, <<1,2>>}, {300, -1, "ab"}, [5, 9, [1, 255]], {1, 2, <<>>, extra}]
    bytes const term = {108, 0,   0, 0,   4,   104, 3,   97,  3,   97,  7,   109, 0,   0,   0,
                        2,   1,   2, 104, 3,   98,  0,   0,   1,   44,  98,  255, 255, 255, 255,
                        107, 0,   2, 'a', 'b', 108, 0,   0,   0,   3,   97,  5,   97,  9,   108,
                        0,   0,   0, 2,   97,  1,   97,  255, 106, 106, 104, 4,   97,  1,   97,
                        2,   109, 0, 0,   0,   0,   115, 5,   'e', 'x', 't', 'r', 'a', 106};
    std::vector<level_t> levels;
    ASSERT_TRUE(read(form(term), levels));
    ASSERT_EQ(4u, levels.size());
    EXPECT_EQ(3u, levels[0].wordcount);
    EXPECT_EQ(7u, levels[0].hashfunc);
    EXPECT_EQ((std::vector<char>{1, 2}), levels[0].filter);
    EXPECT_EQ(300u, levels[1].wordcount);
    // -1 as a 32-bit integer is kept as its unsigned pattern 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, levels[1].hashfunc);
    EXPECT_EQ((std::vector<char>{'a', 'b'}), levels[1].filter);
    EXPECT_EQ(5u, levels[2].wordcount);
    // A list of small integers becomes the filter bytes, with 255 kept as a byte.
    EXPECT_EQ((std::vector<char>{1, char(255)}), levels[2].filter);
    EXPECT_EQ(2u, levels[3].hashfunc);
    // The empty binary gives an empty filter, and the fourth element, the atom extra, is ignored.
    EXPECT_TRUE(levels[3].filter.empty());
}

// The NIF answers badarg both for a refused form and for a reader that throws.
bool refused(bytes const& b)
{
    std::vector<level_t> levels;
    try {
        return !read(b, levels);
    } catch (Utils::Serializer::exception const&) {
        return true;
    }
}

TEST(BinaryForm, CutShortOrDeeplyNestedFormsAreRefused)
{
    // The binary claims 256 bytes (0, 0, 1, 0), but only two follow.
    bytes const cut = {108, 0, 0, 0, 1, 104, 3, 97, 3, 97, 7, 109, 0, 0, 1, 0, 1, 2};
    EXPECT_TRUE(refused(form(cut)));
    // A list count of 0xFFFFFFFF with no elements behind it.
    bytes const huge_count = {108, 255, 255, 255, 255, 106};
    EXPECT_TRUE(refused(form(huge_count)));
    // The form ends right after a tuple tag, before its size.
    bytes const cut_in_tag = {108, 0, 0, 0, 1, 104};
    EXPECT_TRUE(refused(form(cut_in_tag)));
    // 1000 nested one-element lists, closed by 1001 tail bytes.
    bytes deep;
    for (int i = 0; i < 1000; ++i)
        deep.insert(deep.end(), {108, 0, 0, 0, 1});
    deep.push_back(106);
    for (int i = 0; i < 1000; ++i)
        deep.push_back(106);
    EXPECT_TRUE(refused(form(deep)));
}

TEST(BinaryForm, ListRoundTripsThroughTheCodec)
{
    fbl_t source;
    ASSERT_TRUE(source.create({3, 100}));
    ASSERT_TRUE(source.set(0, {"a", "b"}));
    ASSERT_TRUE(source.set(1, {"c", "d", "e"}));

    CIPCParams levels;
    source.for_each_base_level([&](bloomset_dict_bloom_field_t const& level) {
        // Each base level becomes a small tuple of element count, hash count and a binary of its
        // bytes, and all of them are wrapped in an array.
        CIPCParams one;
        one.add(static_cast<int>(level.elem_count()));
        one.add(level.hash_count());
        binary_buffer filter(level.byte_count());
        std::copy(level.data(), level.data() + level.byte_count(), filter.data());
        one.add(filter);
        levels.add(one, E_IPC_SMALL_TUPLE_EXT);
        return true;
    });
    CIPCParams outer;
    outer.add(levels, E_IPC_ARRAY);
    // The version byte goes in front of the encoded term, as form does.
    bytes encoded = {131};
    encoded.insert(encoded.end(), outer.bytes(), outer.bytes() + outer.byteCount());

    std::vector<level_t> decoded;
    ASSERT_TRUE(read(encoded, decoded));
    fbl_t loaded;
    // 64 is the highest accepted hash count; the loaded list has one category per level.
    ASSERT_TRUE(load_binary_levels(decoded, 64, loaded));
    ASSERT_EQ(2u, loaded.category_count());
    // Every query, including one for a word never stored, must answer as on the source.
    for (const char* w : {"a", "b", "c", "d", "e", "zz"}) {
        std::vector<uint64_t> want, got;
        source.ismatch(want, w);
        loaded.ismatch(got, w);
        EXPECT_EQ(want, got) << w;
    }
}

TEST(BinaryForm, LevelGuards)
{
    // The first value may reach the third but not pass it: 64 passes and 65 fails.
    EXPECT_TRUE(acceptable_level(64, 9, 64));
    EXPECT_FALSE(acceptable_level(65, 9, 64));
    // The whole stored count is compared: none of these may pass for a small one.
    for (uint64_t count :
         {uint64_t(1) << 31, (uint64_t(1) << 32) + 1, uint64_t(0xFFFFFFFF), UINT64_MAX})
        EXPECT_FALSE(acceptable_level(count, 9, 64)) << count;
    // Even with the largest possible limit, 2^31 fails as the first value.
    EXPECT_FALSE(acceptable_level(uint64_t(1) << 31, 9, INT64_MAX)) << "beyond a level's count";
    // The second value may be at most 0x7fffffff, the largest int32.
    EXPECT_TRUE(acceptable_level(7, 0x7fffffff, 64));
    EXPECT_FALSE(acceptable_level(7, 0x80000000u, 64));

    std::vector<level_t> levels(2);
    // One level with 1000 hashes, over the limit of 64, makes the whole load fail.
    levels[0].hashfunc = 7;
    levels[1].hashfunc = 1000;
    fbl_t list;
    EXPECT_FALSE(load_binary_levels(levels, 64, list));

    // The level bytes of one list are bounded.
    std::vector<level_t> two(2);
    // The filters total 1200 bytes: a limit of 1000 refuses them, and a limit of exactly 1200 lets
    // them pass.
    two[0].filter.assign(600, 0);
    two[1].filter.assign(600, 0);
    fbl_t bounded;
    EXPECT_FALSE(load_binary_levels(two, 64, bounded, 1000));
    fbl_t within;
    EXPECT_TRUE(load_binary_levels(two, 64, within, 1200));
}

}  // namespace
