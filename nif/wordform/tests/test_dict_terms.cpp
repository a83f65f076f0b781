// The term forms of dictionaries: the writer's exact bytes, and what the reader takes from
// records in other orders and shapes.
#include "nif/wordform/tests/dict_fixture.h"
#include "nif/wordform/tests/term_bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace wordform {
namespace {

using fixture::bytes;
using namespace term_bytes;

// Builds a level in the writer's member order. Its elements term reads back as 2, as the whole
// case in LevelRecordDefaults shows.
bytes level_term(int weight, int hcount, std::initializer_list<unsigned char> data)
{
    return tuple({pair("weight", i4(weight)), pair("elements", {110, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0}),
                  pair("hcount", i4(hcount)), pair("data", binary(data))});
}

struct read_result {
    bool ok;
    dict_record record;
    std::shared_ptr<CIPCParams> terms;  // the levels' bits stay here
};

// The level data spans point into r.terms, which read_result keeps alive after this returns.
read_result read(const bytes& b, size_t max_levels = 4096)
{
    read_result r;
    r.terms = std::make_shared<CIPCParams>();
    r.terms->add_buffer(b.data(), b.size());
    r.terms->reset_pos();
    r.ok = read_dict_record(*r.terms, r.record, max_levels);
    return r;
}

// A level built with weight 3 and 2 data bytes is written with hcount 12, and a dictionary without
// a version is written as version 1.0.
TEST(DictTerms, WriterBytes)
{
    dict_t d;
    d.tresh_hold = {7};
    d.lvl.push_back(dict_bloom_field_t(3, 2));
    d.lvl[0].elements = 2;
    d.lvl[0].data()[0] = 1;
    d.lvl[0].data()[1] = 2;
    const bytes expected =
        tuple({pair("ver", {107, 0, 3, '1', '.', '0'}), pair("tresh_hold", list({i4(7)})),
               pair("lvl", list({level_term(3, 12, {1, 2})}))});
    EXPECT_EQ(expected, dict_bytes(d));

    // An empty dictionary writes tresh_hold and lvl with the same bytes, which RecordShapes reads
    // back as no thresholds.
    dict_t empty;
    EXPECT_EQ(tuple({pair("ver", {107, 0, 3, '1', '.', '0'}),
                     pair("tresh_hold", {108, 0, 0, 0, 1, 106, 106}),
                     pair("lvl", {108, 0, 0, 0, 1, 106, 106})}),
              dict_bytes(empty));
}

TEST(DictTerms, WrittenDictionaryReadsBackEqual)
{
    dict_t d;
    d.ver = "2.5";
    // 1 << 30 and -3 check large and negative thresholds; elements of 3000000000 lies above the
    // 32-bit signed range.
    d.tresh_hold = {-3, 0, 1 << 30};
    d.lvl.push_back(fixture::level_with(0, 64, {u"big", u"cat"}));
    d.lvl.push_back(fixture::level_with(-7, 1000, {u"bigcat"}, 5));
    d.lvl.push_back(dict_bloom_field_t(9, 0));
    d.lvl[1].elements = 3000000000ULL;
    const bytes b = dict_bytes(d);
    read_result r = read(b);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(d.ver, r.record.ver);
    EXPECT_EQ(d.tresh_hold, r.record.tresh_hold);
    ASSERT_EQ(d.lvl.size(), r.record.lvl.size());
    for (size_t i = 0; i < d.lvl.size(); ++i) {
        const level_record& l = r.record.lvl[i];
        EXPECT_EQ(d.lvl[i].weight, l.weight);
        EXPECT_EQ(d.lvl[i].elements, l.elements);
        EXPECT_EQ(d.lvl[i].hcount, l.hcount);
        ASSERT_EQ(d.lvl[i].byte_count(), l.data.size);
        // The size test comes first, so the zero-byte level is never passed to memcmp.
        EXPECT_TRUE(l.data.size == 0 ||
                    std::memcmp(d.lvl[i].data(), l.data.data, l.data.size) == 0);
    }

    // Loaded, the same but for the probe count.
    std::shared_ptr<dict_t> loaded;
    ASSERT_EQ(dict_load::state::done, fixture::load(b, loaded));
    // Loading turns hcount 12 into 6, both for level 0's default and for the constructed level 2,
    // while level 1, written with 5, keeps 5.
    d.lvl[0].hcount = 6;
    d.lvl[2].hcount = 6;
    fixture::expect_same(d, *loaded);
}

// Members are found by key in any order, in a tuple or a list; the first member that is no pair
// stops reading, and whatever is missing keeps its default.
TEST(DictTerms, RecordShapes)
{
    const bytes level = level_term(5, 4, {0xFF});
    const bytes ver = pair("ver", {107, 0, 3, '2', '.', '0'});
    const bytes thresholds = pair("tresh_hold", list({i4(1), i4(2)}));
    const bytes levels = pair("lvl", list({level}));
    struct Case {
        const char* name;
        bytes term;
        std::string ver;
        std::vector<int32_t> thresholds;
        size_t levels;
    };
    // In the last case the first ver, an integer, is not taken, and the second ver is never
    // reached, so 1.0 stays.
    const Case cases[] = {
        {"writer order", tuple({ver, thresholds, levels}), "2.0", {1, 2}, 1},
        {"other order", tuple({levels, ver, thresholds}), "2.0", {1, 2}, 1},
        {"a list of members", list({thresholds, levels, ver}), "2.0", {1, 2}, 1},
        {"an unknown member first",
         tuple({pair("note", i4(1)), ver, thresholds, levels}),
         "2.0",
         {1, 2},
         1},
        {"a bare integer hides what follows",
         tuple({ver, i4(5), thresholds, levels}),
         "2.0",
         {},
         0},
        {"no members", tuple({}), "1.0", {}, 0},
        {"ver as an atom", tuple({pair("ver", atom("x1"))}), "x1", {}, 0},
        {"ver not a text keeps 1.0", tuple({pair("ver", i4(2))}), "1.0", {}, 0},
        {"thresholds as STRING_EXT",
         tuple({pair("tresh_hold", {107, 0, 2, 3, 200})}),
         "1.0",
         {3, 200},
         0},
        {"thresholds up to the first non-integer",
         tuple({pair("tresh_hold", list({i4(1), i4(2), atom("x"), i4(3)}))}),
         "1.0",
         {1, 2},
         0},
        {"thresholds as a tuple",
         tuple({pair("tresh_hold", tuple({i4(-1), {97, 9}}))}),
         "1.0",
         {-1, 9},
         0},
        {"written empty thresholds",
         tuple({pair("tresh_hold", {108, 0, 0, 0, 1, 106, 106})}),
         "1.0",
         {},
         0},
        {"levels up to the first non-record",
         tuple({pair("lvl", list({level, i4(5), level}))}),
         "1.0",
         {},
         1},
        {"levels as text", tuple({pair("lvl", {107, 0, 1, 'a'})}), "1.0", {}, 0},
        {"the first of two members counts", tuple({pair("ver", i4(1)), ver}), "1.0", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read(c.term);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(c.ver, r.record.ver);
        EXPECT_EQ(c.thresholds, r.record.tresh_hold);
        EXPECT_EQ(c.levels, r.record.lvl.size());
    }
}

// A level missing members reads as weight 0, elements 0, hcount 12 and no data.
TEST(DictTerms, LevelRecordDefaults)
{
    struct Case {
        const char* name;
        bytes level;
        int32_t weight;
        uint64_t elements;
        int32_t hcount;
        size_t data;
    };
    const Case cases[] = {
        {"whole", level_term(5, 4, {1, 2, 3}), 5, 2, 4, 3},
        {"no hcount", tuple({pair("weight", i4(5)), pair("data", binary({1}))}), 5, 0, 12, 1},
        {"no data", tuple({pair("weight", i4(-2)), pair("hcount", i4(3))}), -2, 0, 3, 0},
        {"data not a binary", tuple({pair("data", {107, 0, 1, 'a'})}), 0, 0, 12, 0},
        {"small integer forms", tuple({pair("weight", {97, 7}), pair("elements", {97, 9})}), 7, 9,
         12, 0},
        {"elements as INTEGER_EXT", tuple({pair("elements", i4(70000))}), 0, 70000, 12, 0},
        {"a level as a list", list({pair("hcount", i4(1))}), 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read_result r = read(tuple({pair("lvl", list({c.level}))}));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(1u, r.record.lvl.size());
        const level_record& l = r.record.lvl[0];
        EXPECT_EQ(c.weight, l.weight);
        EXPECT_EQ(c.elements, l.elements);
        EXPECT_EQ(c.hcount, l.hcount);
        EXPECT_EQ(c.data, l.data.size);
    }
}

TEST(DictTerms, WhatIsNoDictionary)
{
    // A version byte in front, a bare nil, a binary, an unknown tag at the top, a tuple holding an
    // unknown tag, and a lone integer must each be refused.
    for (const bytes& b : {bytes{131, 104, 0}, bytes{106}, bytes{109, 0, 0, 0, 0}, bytes{200, 1},
                           tuple({{200, 1}}), bytes{97, 1}})
        EXPECT_FALSE(read(b).ok);
}

// With a bound of 3 the three levels are read. With a bound of 2 the record is refused and lvl
// stays empty.
TEST(DictTerms, MoreLevelsThanTheBoundAreRefusedBeforeAnyIsRead)
{
    const bytes three = tuple(
        {pair("lvl", list({level_term(1, 1, {1}), level_term(2, 1, {2}), level_term(3, 1, {3})}))});
    EXPECT_TRUE(read(three, 3).ok);
    EXPECT_EQ(3u, read(three, 3).record.lvl.size());
    const read_result refused = read(three, 2);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.record.lvl.empty());
}

}  // namespace
}  // namespace wordform
