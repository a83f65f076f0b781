// The connect table: one record per source port, taken once, aged out by the time-to-live.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ports/connmon/ConnectTable.h"

namespace {

_connect_info record(uint16_t srcPort, uint32_t dstIp, uint16_t dstPort)
{
    _connect_info r;
    r.srcIp = 0x0A000001;
    r.srcPort = srcPort;
    r.dstIp = dstIp;
    r.dstPort = dstPort;
    r.pid = srcPort;
    return r;
}

TEST(ConnectTable, BatchSkipsPortZeroAndTheLaterRecordWins)
{
    ConnectTable table(0);
    _connect_info batch[] = {record(100, 1, 10), record(0, 2, 20), record(200, 3, 30),
                             record(100, 4, 40)};
    EXPECT_EQ(table.store(batch, 4), 3u);
    EXPECT_EQ(table.size(), 2u);
    _connect_info found;
    ASSERT_TRUE(table.take(100, found));
    EXPECT_EQ(found.dstIp, 4u);
    EXPECT_EQ(found.dstPort, 40);
    EXPECT_FALSE(table.take(100, found));  // answered once
    EXPECT_FALSE(table.take(0, found));
    EXPECT_TRUE(table.take(200, found));
    EXPECT_EQ(table.size(), 0u);
}

TEST(ConnectTable, RecordsOlderThanTheTimeToLiveAreAbsentAndErased)
{
    uint64_t now = 1000;
    ConnectTable table(50, [&now] { return now; });
    _connect_info batch[] = {record(1, 1, 1), record(2, 2, 2)};
    table.store(batch, 2);
    _connect_info found;
    now += 50;
    EXPECT_TRUE(table.take(1, found));  // exactly the time-to-live old: still there
    now += 1;
    EXPECT_FALSE(table.take(2, found));
    EXPECT_EQ(table.size(), 0u);  // the stale one is gone
    table.store(batch + 1, 1);    // the port reused: the new record counts
    EXPECT_TRUE(table.take(2, found));

    uint64_t later = 0;
    ConnectTable ageless(0, [&later] { return later; });
    ageless.store(batch, 1);
    later = 1ull << 40;
    EXPECT_TRUE(ageless.take(1, found));
}

// A lookup that read its clock before the NAT thread stored a record for its port sees a
// record newer than itself: that record is fresh, not aged by a difference that wraps.
TEST(ConnectTable, ARecordNewerThanTheLookupIsFresh)
{
    uint64_t now = 5000;
    ConnectTable table(50, [&now] { return now; });
    _connect_info batch[] = {record(7, 7, 70), record(8, 8, 80)};
    table.store(batch, 2);
    _connect_info found;
    now = 4999;
    ASSERT_TRUE(table.take(7, found));
    EXPECT_EQ(found.dstPort, 70);
    now = 0;
    EXPECT_TRUE(table.take(8, found));
    EXPECT_EQ(table.size(), 0u);
}

// Lookups on many threads while batches arrive: every record is taken at most once and
// comes back whole.
TEST(ConnectTable, ConcurrentLookupsTakeEachRecordOnce)
{
    ConnectTable table(0);
    const int kPorts = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> lookups;
    for (int t = 0; t < 4; ++t)
        lookups.emplace_back([&] {
            _connect_info found;
            while (!done || table.size() > 0)
                for (int port = 1; port <= kPorts; ++port)
                    if (table.take(static_cast<uint16_t>(port), found)) {
                        ++taken;
                        if (found.dstPort != port || found.dstIp != uint32_t(port) * 3)
                            ++wrong;
                    }
        });
    std::vector<_connect_info> batch;
    for (int port = 1; port <= kPorts; ++port) {
        batch.push_back(
            record(static_cast<uint16_t>(port), uint32_t(port) * 3, static_cast<uint16_t>(port)));
        if (batch.size() == 500) {
            table.store(batch.data(), batch.size());
            batch.clear();
        }
    }
    done = true;
    for (auto& t : lookups)
        t.join();
    EXPECT_EQ(taken, kPorts);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
