/*
 * Checks that salvor::addSettings registers rows in a Utils::SettingsTable which, when the table
 * reads key=value words, fill a SalvageLimits. Each parameter case feeds one argument list, then
 * compares the three limits and a count of flagged words against expected values.
 */
#include "ports/salvor/SalvorSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One argument list with the limits and flagged-word count it should yield; maxTotalOutput has a
// default so most cases can omit it.
struct SettingsCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t maxOutput;
    std::size_t retryFactor;
    std::size_t rejected;
    std::size_t maxTotalOutput = salvor::kDefaultMaxTotalOutput;
};

class LimitsFromArguments : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LimitsFromArguments, ReadsOwnWordsAndPassesOthersOver)
{
    const SettingsCase& c = GetParam();
    salvor::SalvageLimits limits;
    limits.maxOutput = 1;  // reading sets every row, given or not
    limits.retryFactor = 1;
    limits.maxTotalOutput = 1;
    Utils::SettingsTable table;
    salvor::addSettings(table, limits);
    std::size_t rejected = 0;
    // Counts only the returned words whose known flag is set; per the cases, these are words
    // naming a salvor row with an unusable value, while foreign words such as log=on add nothing.
    for (const auto& word : table.read(c.args))
        rejected += word.known ? 1 : 0;
    EXPECT_EQ(c.maxOutput, limits.maxOutput);
    EXPECT_EQ(c.retryFactor, limits.retryFactor);
    EXPECT_EQ(c.maxTotalOutput, limits.maxTotalOutput);
    EXPECT_EQ(c.rejected, rejected);
}

// Short aliases so each case row fits on a line.
const std::size_t kDefOut = salvor::kDefaultMaxOutput;
const std::size_t kDefFactor = salvor::kDefaultRetryFactor;

// Per the cases, zero is accepted for retry_factor but flagged for max_output and
// max_total_output, which keep their defaults; any over-large number, even past 64 bits, is held
// at kLargestMaxOutput rather than flagged. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitsFromArguments,
    ::testing::Values(
        SettingsCase{"None", {}, kDefOut, kDefFactor, 0},
        SettingsCase{
            "LoggerOptionsOnly", {"log=on", "path=/tmp", "level=debug"}, kDefOut, kDefFactor, 0},
        SettingsCase{"Both", {"log=on", "max_output=1000", "retry_factor=8"}, 1000, 8, 0},
        SettingsCase{"FactorZero", {"retry_factor=0"}, kDefOut, 0, 0},
        SettingsCase{"OutputZero", {"max_output=0"}, kDefOut, kDefFactor, 1},
        SettingsCase{"NotNumbers",
                     {"max_output=12k", "retry_factor=-1", "max_output="},
                     kDefOut,
                     kDefFactor,
                     3},
        // A plain decimal number past 64 bits is above the maximum like any other.
        SettingsCase{"PastSixtyFourBits",
                     {"max_output=99999999999999999999999"},
                     salvor::kLargestMaxOutput,
                     kDefFactor,
                     0},
        SettingsCase{
            "AboveFrameLimit", {"max_output=4000000000"}, salvor::kLargestMaxOutput, kDefFactor, 0},
        SettingsCase{"TotalOutput", {"max_total_output=1000"}, kDefOut, kDefFactor, 0, 1000},
        SettingsCase{"TotalOutputZero", {"max_total_output=0"}, kDefOut, kDefFactor, 1}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

}  // namespace
