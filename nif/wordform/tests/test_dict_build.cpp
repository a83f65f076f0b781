// Dictionaries built from weighted word lists: which levels hold which forms.
#include "nif/wordform/tests/dict_fixture.h"

#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/settings.h"

#include <gtest/gtest.h>

namespace wordform {
namespace {

// What one level of a built dictionary should be: its weight, whether it is the prefix level, the
// words it must hold and the words it must not.
struct expected_level {
    int32_t weight;
    bool prefix;
    std::vector<std::u16string> holds;
    std::vector<std::u16string> lacks;
};

void expect_levels(const dict_t& d, const std::vector<expected_level>& levels)
{
    // Levels are compared by index, so their order is tested too; every level uses 12 hash
    // positions, and its byte size depends only on whether it is the prefix level.
    ASSERT_EQ(levels.size(), d.lvl.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels[i].weight, d.lvl[i].weight);
        EXPECT_EQ(12, d.lvl[i].hcount);
        EXPECT_EQ(levels[i].prefix ? dict_build::prefix_level_bytes
                                   : dict_build::weighted_level_bytes,
                  d.lvl[i].byte_count());
        for (const auto& w : levels[i].holds)
            EXPECT_TRUE(d.lvl[i].is_contain(fnv1a_64w(w)));
        // The lacks checks rely on a miss, so a chance false hit in a level would fail them.
        for (const auto& w : levels[i].lacks)
            EXPECT_FALSE(d.lvl[i].is_contain(fnv1a_64w(w)));
    }
}

TEST(DictBuild, WordsAndPhrasesGoWhereTheScannerLooks)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<std::string, int32_t>> words;
        std::vector<expected_level> levels;
    };
    // Only words marked '!' are kept, with just the first '!' removed; a phrase puts each kept
    // word in the prefix level of weight 0 and their concatenation in its weight's level; levels
    // sort by weight, negatives first.
    const Case cases[] = {
        {"one level per weight, ascending, no prefix level",
         {{"!dog", 2}, {"!cat", 1}, {"!cow", 2}},
         {{1, false, {u"cat"}, {u"dog"}}, {2, false, {u"dog", u"cow"}, {u"cat"}}}},
        {"a phrase: its words in the prefix level, the whole in its weight's",
         {{"!big !cat", 3}},
         {{0, true, {u"big", u"cat"}, {u"bigcat"}}, {3, false, {u"bigcat"}, {u"big", u"cat"}}}},
        {"words without '!' keep nothing", {{"dog", 2}}, {{2, false, {}, {u"dog"}}}},
        {"only kept words make the phrase",
         {{"!big red !car", 1}},
         {{0, true, {u"big", u"car"}, {u"red"}}, {1, false, {u"bigcar"}, {u"bigredcar"}}}},
        {"folded by the scanner's table", {{"!Hund", 1}}, {{1, false, {u"hund"}, {u"Hund"}}}},
        {"only the first '!' is removed", {{"!a!b", 1}}, {{1, false, {u"a!b"}, {u"ab"}}}},
        {"digits and apostrophes separate",
         {{"!mp3", 1}, {"!don't", 2}},
         {{1, false, {u"mp"}, {}}, {2, false, {u"don"}, {u"t"}}}},
        {"UTF-8 words",
         {{"!\xC3\x84rger", 1}, {"!\xE6\x97\xA5\xE6\x9C\xAC", 1}},
         {{1, false, {u"\u00E4rger", u"\u65E5\u672C"}, {}}}},
        {"weight 0 without phrases stands first",
         {{"!zero", 0}, {"!one", 1}},
         {{0, false, {u"zero"}, {}}, {1, false, {u"one"}, {}}}},
        {"negative weights sort first",
         {{"!pos", 5}, {"!neg", -5}},
         {{-5, false, {u"neg"}, {}}, {5, false, {u"pos"}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Threshold 42 comes back as the one-element tresh_hold, and the version is "1.0" in every
        // case.
        std::shared_ptr<dict_t> d = fixture::built(c.words, 42);
        EXPECT_EQ(std::vector<int32_t>{42}, d->tresh_hold);
        EXPECT_EQ("1.0", d->ver);
        expect_levels(*d, c.levels);
    }
}

TEST(DictBuild, SameLevelsHoweverTheJobIsCut)
{
    // Worked: i = 27 gives "!wbb !tail" with weight 3, since 27 % 26 = 1, 27 / 26 = 1 and 27 % 3 =
    // 0; every third entry is a phrase.
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i)
        words.push_back("!w" + std::string(1, char('a' + i % 26)) +
                        std::string(1, char('a' + i / 26)) + (i % 3 == 0 ? " !tail" : ""));
    auto build = [&](unsigned every) {
        dict_build b(7, UINT64_MAX);
        for (size_t i = 0; i < words.size(); ++i)
            b.add(words[i].data(), words[i].size(), int32_t(i % 4));
        dict_build::state s;
        do {
            work_budget budget = every ? work_budget::every(every) : work_budget::unlimited();
            s = b.step(budget);
        } while (s == dict_build::state::running);
        EXPECT_EQ(dict_build::state::done, s);
        return b.take();
    };
    // The build run whole is the reference; budgets that cut it after every 1, 2 or 5 questions
    // must give identical levels, bytes included.
    std::shared_ptr<dict_t> whole = build(0);
    for (unsigned every : {1u, 2u, 5u})
        fixture::expect_same(*whole, *build(every));

    // A long phrase stops between its words too.
    std::string phrase;
    for (int i = 0; i < 3000; ++i)
        phrase += "!p" + std::to_string(i) + " ";
    // One phrase of 3000 words: under every(1) it takes more than five slices, so the build stops
    // inside the phrase and must still equal the whole build.
    auto long_phrase = [&](unsigned every) {
        dict_build b(1, UINT64_MAX);
        b.add(phrase.data(), phrase.size(), 1);
        int slices = 0;
        dict_build::state s;
        do {
            work_budget budget = every ? work_budget::every(every) : work_budget::unlimited();
            s = b.step(budget);
            ++slices;
        } while (s == dict_build::state::running);
        EXPECT_TRUE(every == 0 || slices > 5);
        return b.take();
    };
    fixture::expect_same(*long_phrase(0), *long_phrase(1));
}

// Phrases come back in input order with their weights, across block boundaries and from a
// phrase larger than a block.
TEST(PhraseStore, KeepsOrderAcrossBlocks)
{
    // 60000 phrases with weights i % 5 - 2, from -2 to 2, and lengths i % 37 units, except entry
    // 30000, which has 700000 units.
    phrase_store store;
    std::vector<std::pair<int32_t, std::u16string>> written;
    for (int i = 0; i < 60000; ++i) {
        std::u16string units(size_t(i % 37), char16_t(0x3041 + i % 80));
        if (i == 30000)
            units.assign(700000, u'x');  // 1.4 MB: a block of its own
        written.emplace_back(i % 5 - 2, units);
        store.append(written.back().first, written.back().second);
    }
    int32_t weight;
    std::u16string units;
    for (const auto& w : written) {
        ASSERT_TRUE(store.take_next(weight, units));
        ASSERT_EQ(w.first, weight);
        ASSERT_EQ(w.second, units);
    }
    // Once drained, take_next keeps answering false.
    EXPECT_FALSE(store.take_next(weight, units));
    EXPECT_FALSE(store.take_next(weight, units));
}

TEST(DictBuild, LevelsBeyondTheLimitAreRefusedBeforeAllocating)
{
    // level_bytes counts the prefix level even though none of these words is a phrase, plus one
    // weighted level for each distinct weight, here 1 and 2.
    const uint64_t two_weights =
        dict_build::prefix_level_bytes + 2 * dict_build::weighted_level_bytes;
    struct Case {
        uint64_t limit;
        dict_build::state expected;
    };
    // The limit is inclusive: exactly the needed bytes build, and one byte fewer is refused at the
    // first step.
    for (Case c : {Case{two_weights, dict_build::state::done},
                   Case{two_weights - 1, dict_build::state::refused}}) {
        dict_build b(1, c.limit);
        b.add("!a", 2, 1);
        b.add("!b", 2, 2);
        b.add("!c", 2, 2);
        EXPECT_EQ(two_weights, b.level_bytes());
        work_budget budget = work_budget::unlimited();
        EXPECT_EQ(c.expected, b.step(budget));
    }
    // A build with a limit of zero and no words added is empty.
    dict_build none(1, 0);
    EXPECT_TRUE(none.empty());
}

// Lists of many distinct weights are common: the default limit builds 160 of them, and their levels
// are made one at a time.
TEST(DictBuild, TheDefaultLimitServesListsOf160Weights)
{
    struct Case {
        int32_t weights;
        dict_build::state expected;
    };
    // Under the default max_build_bytes, 163 distinct weights still fit and 164 are refused, so
    // the limit lies between those two sizes.
    for (Case c : {Case{41, dict_build::state::done}, Case{160, dict_build::state::done},
                   Case{163, dict_build::state::done}, Case{164, dict_build::state::refused}}) {
        SCOPED_TRACE(c.weights);
        dict_build b(1, wordform_settings().max_build_bytes);
        for (int32_t w = 1; w <= c.weights; ++w)
            b.add("!cat", 4, w);
        dict_build::state s;
        int steps = 0;
        do {
            work_budget every_question = work_budget::every(1);
            s = b.step(every_question);
            ++steps;
        } while (s == dict_build::state::running);
        ASSERT_EQ(c.expected, s);
        if (c.expected == dict_build::state::done) {
            EXPECT_EQ(size_t(c.weights), b.take()->lvl.size());
            // With a budget spent at every question the build takes at least one step per weight,
            // so the levels are not all made in one slice.
            EXPECT_GE(steps, c.weights);
        }
    }
}

}  // namespace
}  // namespace wordform
