// The process-wide output budget and the output stores charged to it.
#include "ports/salvor/BudgetedOutput.h"
#include "ports/salvor/OutputBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using salvor::ChunkedOutput;
using salvor::CountingOutput;
using salvor::OutputBudget;

// Appends `text` in pieces of `piece` bytes.
void feed(salvor::OutputSink& sink, const std::string& text, std::size_t piece)
{
    for (std::size_t at = 0; at < text.size(); at += piece)
        sink.append(text.data() + at, std::min(piece, text.size() - at));
}

std::string stretches(const ChunkedOutput& out)
{
    std::string all;
    out.forEachStretch([&all](const char* bytes, std::size_t n) { all.append(bytes, n); });
    return all;
}

std::string tailOf(salvor::OutputSink& sink, std::size_t want)
{
    std::size_t got = 0;
    const char* bytes = sink.tail(want, got);
    return std::string(bytes, got);
}

std::string pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

bool finishesWithin(std::atomic<bool>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done;
}

}  // namespace

TEST(OutputBudget, TakesWhatFitsAndGetsItBack)
{
    OutputBudget budget(100);
    EXPECT_TRUE(budget.tryTake(60));
    EXPECT_FALSE(budget.tryTake(41));
    EXPECT_TRUE(budget.tryTake(40));
    EXPECT_EQ(100u, budget.held());
    budget.give(60);
    EXPECT_TRUE(budget.tryTake(60));
    budget.give(100);
    EXPECT_EQ(0u, budget.held());
    EXPECT_THROW(budget.take(101), std::length_error);
}

// A waiter holds its turn: smaller requests that would fit do not pass it, so it is served
// as soon as the room it needs is free.
TEST(OutputBudget, AWaiterIsServedInTurn)
{
    OutputBudget budget(100);
    ASSERT_TRUE(budget.tryTake(70));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        budget.take(50);
        done = true;
    });
    while (budget.waiting() == 0)  // however long the machine takes to start the thread
        std::this_thread::yield();
    EXPECT_FALSE(finishesWithin(done, std::chrono::milliseconds(100)));
    EXPECT_FALSE(budget.tryTake(10));  // would fit, but someone waits
    budget.give(70);
    waiter.join();  // served once the room is back (a waiter never woken would hang here)
    EXPECT_TRUE(done);
    EXPECT_EQ(0u, budget.waiting());
    EXPECT_EQ(50u, budget.held());
    EXPECT_TRUE(budget.tryTake(10));
}

TEST(ChunkedOutput, KeepsEveryByteAcrossChunksAndGivesTheChargeBack)
{
    OutputBudget budget(std::size_t(64) << 20);
    const std::string text = pattern(1 << 20);  // 64 KiB chunks, then growing ones
    {
        ChunkedOutput out(budget, 1);
        feed(out, text, 65536 - 3);
        EXPECT_EQ(text.size(), out.size());
        EXPECT_EQ(text, stretches(out));
        EXPECT_GE(out.charged(), text.size());
        EXPECT_EQ(out.charged(), budget.held());
        // The history a retry gets, also where it spans two chunks.
        for (std::size_t want : {std::size_t(1), std::size_t(1000), std::size_t(32768)})
            EXPECT_EQ(text.substr(text.size() - want), tailOf(out, want)) << want;
        feed(out, "xyz", 3);
        EXPECT_EQ(text.substr(text.size() - 32765) + "xyz", tailOf(out, 32768));
    }
    EXPECT_EQ(0u, budget.held());
}

TEST(ChunkedOutput, NoRoomWithoutWaitingStopsTheRun)
{
    OutputBudget budget(100000);
    {
        ChunkedOutput out(budget, 65536);
        feed(out, pattern(65536), 4096);
        EXPECT_THROW(feed(out, "x", 1), salvor::BudgetShort);  // the next 64 KiB do not fit
        EXPECT_EQ(65536u, budget.held());
    }
    EXPECT_EQ(0u, budget.held());
}

TEST(ChunkedOutput, ReservedRoomHoldsExactlyTheResult)
{
    OutputBudget budget(5000);
    {
        ChunkedOutput out(budget, 5000);
        out.reserve(5000);
        feed(out, pattern(5000), 777);
        EXPECT_EQ(5000u, out.charged());
        EXPECT_EQ(pattern(5000), stretches(out));
    }
    EXPECT_EQ(0u, budget.held());
}

TEST(CountingOutput, CountsAndKeepsTheHistory)
{
    for (std::size_t piece : {std::size_t(1000), std::size_t(65536), std::size_t(100000)}) {
        CountingOutput counter;
        const std::string text = pattern(300000);
        feed(counter, text, piece);
        EXPECT_EQ(text.size(), counter.size()) << piece;
        EXPECT_EQ(text.substr(text.size() - salvor::kHistory), tailOf(counter, salvor::kHistory))
            << piece;
    }
    CountingOutput empty;
    EXPECT_EQ("", tailOf(empty, salvor::kHistory));
}
