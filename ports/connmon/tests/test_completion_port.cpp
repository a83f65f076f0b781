// The completion port: first in first out, a time-out in its HRESULT form, failed operations
// with their error, and packets among threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/CompletionPort.h"
#include "ports/connmon/runtime/ExecMessages.h"

namespace {

// An executable that does nothing, so that packets can carry an OVERLAPPEDEX with no side effect
// when it is freed.
struct Noop : IBaseExec {
    void Execute() override {}
};

TEST(CompletionPort, PacketsComeOutInOrder)
{
    CompletionPort port;
    for (uint32_t i = 1; i <= 3; ++i)
        ASSERT_EQ(port.QueuePacket(i * 10, i, new OVERLAPPEDEX(new Noop)), 0u);
    for (uint32_t i = 1; i <= 3; ++i) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        OVERLAPPEDEX* overlapped = nullptr;
        ASSERT_EQ(port.DequeuePacket(0, bytes, key, overlapped), 0u);
        EXPECT_EQ(bytes, i * 10);
        EXPECT_EQ(key, i);
        // Each dequeued OVERLAPPEDEX belongs to the caller to free.
        delete overlapped;
    }
}

TEST(CompletionPort, TimeOutAndFailedOperations)
{
    CompletionPort port;
    uint32_t bytes = 0;
    uintptr_t key = 0;
    // Set to a non-null value first, so that the later check shows the time-out clears it.
    OVERLAPPEDEX* overlapped = reinterpret_cast<OVERLAPPEDEX*>(1);
    uint64_t before = platform::monotonicMs();
    EXPECT_EQ(port.DequeuePacket(50, bytes, key, overlapped), 0x80070102u);
    EXPECT_GE(platform::monotonicMs() - before, 45u);
    EXPECT_EQ(overlapped, nullptr);
    // Error 104 is 0x68, so its HRESULT form is 0x80070000 | 0x68, in the same way that 258
    // (0x102) maps to 0x80070102 below.
    port.complete(7, 3, new OVERLAPPEDEX(new Noop), 104);
    EXPECT_EQ(port.DequeuePacket(0, bytes, key, overlapped),
              0x80070068u);  // the packet comes with its error
    EXPECT_EQ(bytes, 7u);
    ASSERT_NE(overlapped, nullptr);
    delete overlapped;
    EXPECT_EQ(hresultFromWin32(0), 0u);
    EXPECT_EQ(hresultFromWin32(258), 0x80070102u);
}

TEST(CompletionPort, LeftoverPacketsAreFreedWithThePort)
{
    // A baseline rather than zero, since only the change from here counts.
    int32_t before = OVERLAPPEDEX::cnt;
    {
        CompletionPort port;
        port.QueuePacket(0, 0, new OVERLAPPEDEX(new Noop));
        port.QueuePacket(0, 0, new OVERLAPPEDEX(new Noop));
        EXPECT_EQ(OVERLAPPEDEX::cnt, before + 2);
    }
    EXPECT_EQ(OVERLAPPEDEX::cnt, before);
}

TEST(CompletionPort, ManyProducersOneConsumer)
{
    CompletionPort port;
    const uint32_t kEach = 20000;
    std::vector<std::thread> producers;
    for (uintptr_t p = 0; p < 4; ++p)
        producers.emplace_back([&port, p] {
            for (uint32_t i = 0; i < kEach; ++i)
                port.QueuePacket(i, p, nullptr);
        });
    uint32_t next[4] = {0, 0, 0, 0};
    bool ordered = true;
    for (uint32_t n = 0; n < 4 * kEach; ++n) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        OVERLAPPEDEX* overlapped = nullptr;
        ASSERT_EQ(port.DequeuePacket(5000, bytes, key, overlapped), 0u);
        // key < 4 is checked first, so that next is never indexed out of range; next[key] is the
        // byte count that producer should show next.
        ordered = ordered && key < 4 && bytes == next[key]++;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(ordered);  // each producer's packets in its order
    EXPECT_EQ(port.waiting(), 0u);
}

}  // namespace
