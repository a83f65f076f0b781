// A request's salvage under the output budget: the same bytes as an unbounded run whichever
// way it gets its room, waiting its turn when the room is held, refusals past the limits, and
// the reply's byte list written in pieces.
#include "ports/salvor/BudgetedSalvage.h"
#include "ports/salvor/InflatedBytes.h"
#include "ports/salvor/tests/GzipFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace salvor_fixtures;
using salvor::OutputBudget;

std::string contents(const salvor::ChunkedOutput& out)
{
    std::string all;
    out.forEachStretch([&all](const char* bytes, std::size_t n) { all.append(bytes, n); });
    return all;
}

// Bodies whose salvage takes each road: healthy, several members, and damage that retries
// with history walk past.
std::vector<std::pair<std::string, Bytes>> bodies()
{
    const std::string prose = proseText(300000, 3);
    Bytes damaged = gzipMember(prose, gzipFixedHeader(0), 6, 16384);
    std::fill(damaged.begin() + damaged.size() * 6 / 10,
              damaged.begin() + damaged.size() * 6 / 10 + 1000, 0);
    // A trailer that promises more than the body holds: the first chunk is sized by it.
    Bytes promising = gzipMember(proseText(200000, 5));
    promising[promising.size() - 2] ^= 0x10;
    return {
        {"empty", {}},
        {"healthy", gzipMember(proseText(200000, 5))},
        {"healthy, ISIZE too large", promising},
        {"two members", concat(gzipMember("first part "), gzipMember(proseText(90000, 2)))},
        {"damaged, retried with history", damaged},
    };
}

}  // namespace

// With free room the run holds its output as it goes; when the room is held elsewhere it
// counts first and then takes exactly what it needs. Both give the unbounded run's bytes.
TEST(BudgetedSalvage, SameBytesWhateverTheRoom)
{
    for (const auto& [name, body] : bodies()) {
        const std::vector<char> expected = salvor::salvageInflate(body);
        for (bool crowded : {false, true}) {
            SCOPED_TRACE(name + (crowded ? ", crowded" : ", free"));
            OutputBudget budget(std::size_t(64) << 20);
            // Crowded: only the result itself still fits, less than the first chunk the
            // trailer asks for, so the run counts its result before it takes room.
            const std::size_t others = crowded ? budget.limit() - expected.size() : 0;
            ASSERT_TRUE(budget.tryTake(others));
            {
                const auto out = salvor::salvageWithinBudget(body, {}, budget);
                EXPECT_EQ(std::string(expected.begin(), expected.end()), contents(*out));
                EXPECT_LE(budget.held(), budget.limit());
                if (crowded) {
                    EXPECT_EQ(budget.limit(), budget.held());
                }
            }
            EXPECT_EQ(others, budget.held());
        }
    }
}

TEST(BudgetedSalvage, WaitsWhileTheRoomIsHeld)
{
    const std::string text = proseText(100000, 4);
    const Bytes body = gzipMember(text);
    OutputBudget budget(200000);
    ASSERT_TRUE(budget.tryTake(200000));
    std::atomic<bool> done{false};
    std::string got;
    std::thread request([&] {
        got = contents(*salvor::salvageWithinBudget(body, {}, budget));
        done = true;
    });
    while (budget.waiting() == 0)  // it has counted its result and waits its turn
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    budget.give(200000);
    request.join();
    EXPECT_EQ(text, got);
    EXPECT_EQ(0u, budget.held());
}

TEST(BudgetedSalvage, ResultsPastTheLimitsAreRefused)
{
    const Bytes body = gzipMember(std::string(5000, 'z'));
    OutputBudget small(4999);
    try {
        salvor::salvageWithinBudget(body, {}, small);
        FAIL() << "held a result larger than the whole budget";
    } catch (const salvor::OutputBeyondBudget& e) {
        EXPECT_STREQ("inflated data exceeds 4999 bytes (max_total_output)", e.what());
    }
    EXPECT_EQ(0u, small.held());
    OutputBudget exact(5000);
    EXPECT_EQ(std::string(5000, 'z'), contents(*salvor::salvageWithinBudget(body, {}, exact)));

    salvor::SalvageLimits limits;
    limits.maxOutput = 4000;
    OutputBudget large(1 << 20);
    EXPECT_THROW(salvor::salvageWithinBudget(body, limits, large), salvor::OutputTooLarge);
    EXPECT_EQ(0u, large.held());
}

// The list written in pieces is the byte list the codec writes for the same bytes.
TEST(InflatedBytes, ListInPiecesEqualsTheCodecsList)
{
    for (std::size_t size : {std::size_t(1), std::size_t(70000), std::size_t(300000)}) {
        const std::string text = proseText(size, 6).substr(0, size);
        const Bytes body = gzipMember(text);
        OutputBudget budget(1 << 20);
        CIPCParams expected;
        addparam(expected, std::vector<char>(text.begin(), text.end()));

        CIPCParams reply;
        addparam(reply, salvor::InflatedBytes{salvor::salvageWithinBudget(body, {}, budget)});
        ASSERT_TRUE(reply.tail()) << size;
        EXPECT_EQ(0u, reply.byteCount());
        EXPECT_EQ(1u, reply.itemCount());
        std::vector<unsigned char> written;
        EXPECT_TRUE(reply.tail()->write([&written](const unsigned char* bytes, std::size_t n) {
            written.insert(written.end(), bytes, bytes + n);
            return true;
        }));
        EXPECT_EQ(reply.tail()->size(), written.size()) << size;
        EXPECT_EQ(expected.copyBytes(), written) << size;
    }
    CIPCParams expectedEmpty, empty;
    addparam(expectedEmpty, std::vector<char>());
    OutputBudget budget(100);
    addparam(empty, salvor::InflatedBytes{salvor::salvageWithinBudget({}, {}, budget)});
    EXPECT_FALSE(empty.tail());
    EXPECT_EQ(expectedEmpty.copyBytes(), empty.copyBytes());
}
