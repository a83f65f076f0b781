// The settings table: counts and texts from "name=value" words and from load_info pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Settings.h"

namespace {

using Utils::SettingsTable;

// One table of every kind of row; each read records what the rows were given.
struct Fixture {
    // Each row's setter stores here what a read gave it, so a test sees both taken values and
    // defaults.
    uint64_t depth = 0;
    uint64_t parts = 0;
    uint64_t bytes = 0;
    std::string folder;
    std::vector<std::string> claimed;
    SettingsTable table;

    Fixture()
    {
        // Rows are chained: name, minimum, maximum, default, setter. Any row lowers a value above
        // its maximum; a value below the minimum is refused and the default applied, except that
        // parts, with Raise, is raised to the minimum. The claim is asked about words no row took.
        table.count("depth", 1, 100, 64, [this](uint64_t v) { depth = v; })
            .count(
                "parts", 1, 1000, 10, [this](uint64_t v) { parts = v; }, SettingsTable::Raise)
            .count("max_path", 0, UINT64_MAX, 7, [this](uint64_t v) { bytes = v; })
            .text("folder", "/etc", [this](const std::string& v) { folder = v; })
            .claim([this](const std::string& w) {
                // A match anywhere in the word, so xpath=/tmp is claimed too.
                bool mine = w.find("path=") != std::string::npos;
                if (mine)
                    claimed.push_back(w);
                return mine;
            });
    }
};

struct WordsCase {
    const char* name;
    std::vector<std::string> words;
    uint64_t depth, parts, bytes;
    const char* folder;
    std::vector<std::string> refused;  // words naming a row whose value was not taken
    std::vector<std::string> unknown;  // words nothing took
};

class SettingsWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(SettingsWords, EveryRowGetsItsWordOrItsDefault)
{
    const WordsCase& c = GetParam();
    Fixture f;
    std::vector<std::string> refused, unknown;
    // read() returns the words it did not take; known marks those naming a row whose value was
    // refused.
    for (const auto& word : f.table.read(c.words))
        (word.known ? refused : unknown).push_back(word.word);
    EXPECT_EQ(f.depth, c.depth);
    EXPECT_EQ(f.parts, c.parts);
    EXPECT_EQ(f.bytes, c.bytes);
    EXPECT_EQ(f.folder, c.folder);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(unknown, c.unknown);
}

// Within one read the last valid word of a row wins and a later bad word does not undo it. Only
// plain decimal digits count: sign, blank, hex, suffix or no digits are refused. Leading zeros are
// ignored, and any number past 64 bits counts as above the maximum, so one past the largest 64-bit
// value still gives UINT64_MAX. Names are case-sensitive; an empty word is neither taken nor
// reported. Each case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsWords,
    ::testing::Values(
        WordsCase{"Defaults", {}, 64, 10, 7, "/etc", {}, {}},
        WordsCase{"InRange",
                  {"depth=5", "parts=7", "max_path=0", "folder=/tmp/x y"},
                  5,
                  7,
                  0,
                  "/tmp/x y",
                  {},
                  {}},
        WordsCase{
            "AboveMaximumLowered", {"depth=999999", "parts=1001"}, 100, 1000, 7, "/etc", {}, {}},
        WordsCase{"BelowMinimumRefusedOrRaised",
                  {"depth=0", "parts=0"},
                  64,
                  1,
                  7,
                  "/etc",
                  {"depth=0"},
                  {}},
        WordsCase{"NotPlainDecimals",
                  {"depth=12k", "depth=-1", "depth=", "depth=+5", "depth= 5", "depth=0x10"},
                  64,
                  10,
                  7,
                  "/etc",
                  {"depth=12k", "depth=-1", "depth=", "depth=+5", "depth= 5", "depth=0x10"},
                  {}},
        // A plain decimal number past 64 bits is still a number above the maximum, whatever
        // its length.
        WordsCase{"PastSixtyFourBitsLowered",
                  {"max_path=99999999999999999999999", "depth=18446744073709551617",
                   "parts=" + std::string(400, '9')},
                  100,
                  1000,
                  UINT64_MAX,
                  "/etc",
                  {},
                  {}},
        WordsCase{"JustPastSixtyFourBitsLowered",
                  {"max_path=18446744073709551616"},
                  64,
                  10,
                  UINT64_MAX,
                  "/etc",
                  {},
                  {}},
        WordsCase{"LeadingZerosAreTheSameNumber",
                  {"depth=" + std::string(100, '0') + "42"},
                  42,
                  10,
                  7,
                  "/etc",
                  {},
                  {}},
        WordsCase{
            "LargestCount", {"max_path=18446744073709551615"}, 64, 10, UINT64_MAX, "/etc", {}, {}},
        WordsCase{"LastWordWins",
                  {"depth=5", "depth=6", "depth=bad"},
                  6,
                  10,
                  7,
                  "/etc",
                  {"depth=bad"},
                  {}},
        WordsCase{"EmptyTextTaken", {"folder="}, 64, 10, 7, "", {}, {}},
        // A row's exact name comes before a claim that would take any word holding "path=".
        WordsCase{"RowsBeforeClaims", {"max_path=3", "xpath=/tmp"}, 64, 10, 3, "/etc", {}, {}},
        WordsCase{"UnknownWordsAnswered",
                  {"nosuch=1", "plain", "", "Depth=5"},
                  64,
                  10,
                  7,
                  "/etc",
                  {},
                  {"nosuch=1", "plain", "Depth=5"}}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return info.param.name; });

// max_path=3 goes to its row first and log=on holds no path=, so only path=/a reaches the claim.
TEST(SettingsClaims, TakeOnlyWordsNoRowNames)
{
    Fixture f;
    f.table.read({"max_path=3", "path=/a", "log=on"});
    EXPECT_EQ(f.claimed, (std::vector<std::string>{"path=/a"}));
}

TEST(SettingsPairs, LoadInfoCountsApplyLikeWords)
{
    Fixture f;
    f.table.readPairs({{"depth", 500}, {"parts", 0}, {"folder", 3}, {"nosuch", 1}});
    EXPECT_EQ(f.depth, 100u);     // lowered to the maximum
    EXPECT_EQ(f.parts, 1u);       // raised to the minimum
    EXPECT_EQ(f.folder, "/etc");  // texts are not read from pairs
    // A row not given in this call, here parts, goes back to its default.
    f.table.readPairs({{"depth", 0}});
    EXPECT_EQ(f.depth, 64u);  // refused: the default again
    EXPECT_EQ(f.parts, 10u);
}

TEST(SettingsWordsOf, OpenStringsSplitAtSingleBlanks)
{
    // Splitting at each single blank turns a double blank into an empty word.
    EXPECT_EQ(Utils::openStringWords("drv a=1  b"),
              (std::vector<std::string>{"drv", "a=1", "", "b"}));
    // The first word, the driver name, is dropped; a null string gives no words.
    EXPECT_EQ(Utils::driverOptionWords("drv a=1"), (std::vector<std::string>{"a=1"}));
    EXPECT_TRUE(Utils::driverOptionWords("drv").empty());
    EXPECT_TRUE(Utils::driverOptionWords(nullptr).empty());
    char program[] = "prog", first[] = "x=1", second[] = "y";
    char* argv[] = {program, first, second, nullptr};
    // argv[0] is skipped, and argc limits the words read.
    EXPECT_EQ(Utils::argumentWords(3, argv), (std::vector<std::string>{"x=1", "y"}));
}

}  // namespace
