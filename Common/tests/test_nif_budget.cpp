// The slice budget of NIF jobs: when each kind is spent, and what it reports as used. No bound
// here depends on how fast the machine runs: a timed budget is either spent at once (no time)
// or far from it (an hour).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Common/NifBudget.h"

namespace {

using Utils::NifBudget;
using namespace std::chrono_literals;

// The answers of `spent()` to `questions` questions, as a string of 's' (spent) and '.'.
std::string answers(NifBudget const& budget, int questions)
{
    std::string out;
    for (int i = 0; i < questions; ++i)
        out += budget.spent() ? 's' : '.';
    return out;
}

TEST(NifBudget, EachKindIsSpentWhereItSays)
{
    struct Case {
        const char* name;
        NifBudget budget;
        const char* answers;
    };
    const std::vector<Case> cases = {
        {"unlimited", NifBudget::unlimited(), "......"},
        {"every 1", NifBudget::every(1), "ssssss"},
        {"every 0 counts as 1", NifBudget::every(0), "ssssss"},
        {"every 3", NifBudget::every(3), "..s..s"},
        {"no time", NifBudget::timed(0s), "ssssss"},
        {"an hour", NifBudget::timed(1h), "......"},
        {"no time, from the first question", NifBudget::timedFromFirstQuestion(0s), ".sssss"},
        {"an hour, from the first question", NifBudget::timedFromFirstQuestion(1h), "......"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answers(c.budget, 6), c.answers);
    }
}

TEST(NifBudget, MoreIsTheOppositeQuestionAndCountsAsOne)
{
    const NifBudget budget = NifBudget::every(2);
    EXPECT_TRUE(budget.more());
    EXPECT_TRUE(budget.spent());
    EXPECT_TRUE(budget.more());
    EXPECT_FALSE(budget.more());
}

TEST(NifBudget, ReportsTheShareOfTheTimesliceUsed)
{
    EXPECT_EQ(NifBudget::unlimited().percent_used(), 1);
    EXPECT_EQ(NifBudget::every(1).percent_used(), 1);
    // Not started until asked: nothing used yet.
    EXPECT_EQ(NifBudget::timedFromFirstQuestion(1h).percent_used(), 1);
    const int used = NifBudget::timed(1h).percent_used();
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 100);
}

}  // namespace
