// The filter-driver client against the stand-in driver: the control calls and their bytes,
// hostile replies, and the NAT thread filling the connect table.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Common/tests/Eventually.h"
#include "Common/tests/ScratchFolder.h"
#include "Common/tests/WatchedCall.h"
#include "ports/connmon/TdiDevice.h"
#include "ports/connmon/TdiHandler.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/tests/StandinDriver.h"

using standin::Mode;
using standin::StandinDriver;

namespace {

class DeviceTest : public ::testing::Test {
protected:
    ScratchFolder folder{"device"};
    std::string devicePath = folder.path("device");
    std::string notifyPath = folder.path("notify");
    StandinDriver driver{devicePath, notifyPath};

    void SetUp() override
    {
        int error = 0;
        ASSERT_TRUE(driver.start(error)) << error;
    }
    CTDIHandler::Options options(uint32_t timeoutMs = 2000, uint32_t ttlMs = 0)
    {
        return CTDIHandler::Options{devicePath, notifyPath, timeoutMs, ttlMs};
    }
    // Waits until the driver has answered `reads` reads.
    void awaitReads(unsigned reads)
    {
        uint64_t deadline = platform::monotonicMs() + 5000;
        while (driver.stats().reads < reads && platform::monotonicMs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The table is filled right after the read's reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whether `work`, on a thread of its own, ends within a minute, a guard far from the fault it
    // catches (a wait of the device's 600 s time-out, or for good); `unstick` then ends it, so
    // that the test goes on.
    static bool endsWithin(const std::function<void()>& work, const std::function<void()>& unstick)
    {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread worker([&] {
            work();
            done.set_value();
        });
        bool inTime = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!inTime)
            unstick();
        worker.join();
        return inTime;
    }
    static bool lookup(CTDIHandler& handler, unsigned short port, std::string& ip,
                       unsigned short& dstPort)
    {
        unsigned long pid = 0;
        return handler.GetConnectInfo(port, ip, dstPort, pid);
    }
};

TEST_F(DeviceTest, ControlCallsCarryTheirInputs)
{
    TdiDevice device(devicePath, 1000);
    ASSERT_TRUE(device.OpenDevice());
    EXPECT_TRUE(device.Start(0x0102030405060708ull));
    EXPECT_TRUE(device.setExcludeProcess(4242));
    driver.queueRecord(StandinDriver::record(1, 2, 3, 4, 5));
    _connect_info records[3];
    EXPECT_EQ(device.ReadConnectEvents(records, sizeof records), 40u);
    EXPECT_EQ(records[0].dstPort, 4);
    EXPECT_EQ(device.ReadConnectEvents(records, sizeof records), 0u);
    device.Close();  // sends the stop code
    standin::Stats s = driver.stats();
    EXPECT_EQ(s.starts, 1u);
    EXPECT_EQ(s.eventHandle, 0x0102030405060708ull);
    EXPECT_EQ(s.excludes, 1u);
    EXPECT_EQ(s.lastExclude, 4242u);
    EXPECT_EQ(s.stops, 1u);
    EXPECT_FALSE(device.isOpened());
    EXPECT_FALSE(device.Start(1));  // closed: nothing is sent

    TdiDevice missing(folder.path("none"), 1000);
    EXPECT_FALSE(missing.OpenDevice());
}

// A refusal of connects lasts until its end, and refusals nest; no connection is made meanwhile.
TEST_F(DeviceTest, RefusedConnectsFailUntilTheRefusalEnds)
{
    TdiDevice device(devicePath, 1000);
    device.refuseConnects();
    device.refuseConnects();
    EXPECT_FALSE(device.OpenDevice());
    device.allowConnects();
    EXPECT_FALSE(device.OpenDevice());
    EXPECT_EQ(driver.stats().connections, 0u);
    device.allowConnects();
    EXPECT_TRUE(device.OpenDevice());
    EXPECT_TRUE(eventually([&] { return driver.stats().connections == 1; }));
}

// Every hostile reply fails the call (a silent driver's once the time-out has passed) and shuts
// the connection down: later calls fail at once, without reaching the driver, until the device
// is opened again. (How long each takes: bench_connmon, BM_BrokenDeviceCall.)
TEST_F(DeviceTest, BrokenRepliesShutTheConnectionDown)
{
    const Mode modes[] = {Mode::Oversized, Mode::Silent, Mode::Drop};
    for (Mode mode : modes) {
        TdiDevice device(devicePath, 200);
        ASSERT_TRUE(device.OpenDevice());
        driver.setMode(mode);
        _connect_info records[2];
        EXPECT_TRUE(
            endsWithin([&] { EXPECT_EQ(device.ReadConnectEvents(records, sizeof records), 0u); },
                       [&] { device.shutdownConnection(); }));
        driver.setMode(Mode::Normal);
        unsigned excludes = driver.stats().excludes;
        EXPECT_FALSE(device.setExcludeProcess(1));
        EXPECT_EQ(driver.stats().excludes, excludes);  // never sent
        device.Close();
        ASSERT_TRUE(device.OpenDevice());
        EXPECT_TRUE(device.setExcludeProcess(1));
        EXPECT_EQ(driver.stats().excludes, excludes + 1);
    }
}

// A driver that writes before it is asked is out of step: the next call fails.
TEST(DeviceClient, UnsolicitedBytesBreakTheConnection)
{
    ScratchFolder folder("device");
    std::string path = folder.path("device");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    TdiDevice device(path, 500);
    ASSERT_TRUE(device.OpenDevice());
    int peer = ::accept(listener, nullptr, nullptr);
    char early[8] = {0};
    ASSERT_EQ(::write(peer, early, sizeof early), 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(device.setExcludeProcess(1));
    ::close(peer);
    ::close(listener);
}

TEST_F(DeviceTest, BatchesFillTheTable)
{
    CTDIHandler handler(options());
    ASSERT_TRUE(handler.Start());
    driver.queueRecord(StandinDriver::record(0x0A000001, 5001, 0xC0A80001, 443, 7));
    driver.queueRecord(StandinDriver::record(0x0A000001, 0, 0x01010101, 1, 7));  // empty record
    driver.queueRecord(StandinDriver::record(0x0A000001, 5002, 0x08080808, 53, 7));
    driver.queueRecord(StandinDriver::record(0x0A000001, 5002, 0x09090909, 54, 7));  // later wins
    ASSERT_EQ(driver.signal(1), 1u);
    awaitReads(1);
    std::string ip;
    unsigned short port = 0;
    ASSERT_TRUE(lookup(handler, 5001, ip, port));
    EXPECT_EQ(ip, "192.168.0.1");
    EXPECT_EQ(port, 443);
    EXPECT_FALSE(lookup(handler, 5001, ip, port));
    ASSERT_TRUE(lookup(handler, 5002, ip, port));
    EXPECT_EQ(ip, "9.9.9.9");
    EXPECT_EQ(port, 54);
    EXPECT_FALSE(lookup(handler, 0, ip, port));
}

TEST_F(DeviceTest, PartialRecordAndMoreThanABatch)
{
    CTDIHandler handler(options());
    ASSERT_TRUE(handler.Start());
    // 600 records wait: a full read is followed by another.
    for (unsigned i = 0; i < 600; ++i)
        driver.queueRecord(StandinDriver::record(1, static_cast<uint16_t>(10000 + i), 0x0A0A0A0A,
                                                 static_cast<uint16_t>(i + 1), i));
    // Two and a half records more: only the whole ones count.
    _connect_info tail[3] = {StandinDriver::record(1, 20001, 2, 1, 0),
                             StandinDriver::record(1, 20002, 2, 2, 0),
                             StandinDriver::record(1, 20003, 2, 3, 0)};
    driver.queueBytes(std::string(reinterpret_cast<char*>(tail), 100));
    driver.signal(1);
    awaitReads(2);
    std::string ip;
    unsigned short port = 0;
    for (unsigned i : {0u, 499u, 500u, 599u}) {
        ASSERT_TRUE(lookup(handler, static_cast<uint16_t>(10000 + i), ip, port)) << i;
        EXPECT_EQ(port, i + 1);
    }
    EXPECT_TRUE(lookup(handler, 20002, ip, port));
    EXPECT_FALSE(lookup(handler, 20003, ip, port));
    EXPECT_EQ(driver.stats().pendingBytes, 0u);
}

TEST_F(DeviceTest, StartOnceStopQuicklyTableKept)
{
    CTDIHandler handler(options());
    handler.Stop();  // never started: nothing
    EXPECT_EQ(driver.stats().stops, 0u);
    ASSERT_TRUE(handler.Start());
    ASSERT_TRUE(handler.Start());
    EXPECT_EQ(driver.stats().starts, 1u);
    driver.queueRecord(StandinDriver::record(1, 7000, 0x7F000001, 80, 1));
    driver.signal(1);
    awaitReads(1);
    handler.Stop();
    EXPECT_FALSE(handler.isStarted());
    // The stop code, and again as the device closes: the idle NAT thread ended on the stop
    // event, before its wait ran out and cut the connection. (How long the stop takes:
    // bench_connmon, BM_StopIdle.)
    EXPECT_EQ(driver.stats().stops, 2u);
    ASSERT_TRUE(handler.Start());
    std::string ip;
    unsigned short port = 0;
    EXPECT_TRUE(lookup(handler, 7000, ip, port));  // the table outlives stop and start
}

TEST_F(DeviceTest, StartFailures)
{
    CTDIHandler missing(CTDIHandler::Options{folder.path("none"), notifyPath, 1000, 0});
    EXPECT_FALSE(missing.Start());

    std::string plain = folder.write("plain", "keep");
    CTDIHandler blocked(CTDIHandler::Options{devicePath, plain, 1000, 0});
    EXPECT_FALSE(blocked.Start());
    EXPECT_EQ(folder.read("plain"), "keep");

    driver.setMode(Mode::RefuseStart);
    CTDIHandler refused(options());
    EXPECT_FALSE(refused.Start());
    EXPECT_FALSE(refused.isStarted());
    driver.setMode(Mode::Normal);
    EXPECT_TRUE(refused.Start());
}

// A driver gone silent, with the NAT thread's read waiting on it or without: stop ends within
// its own wait, whatever the device's time-out (600 s here, ten times the guard).
TEST_F(DeviceTest, StopBehindASilentDriverEndsWithinItsOwnWait)
{
    for (bool readWaiting : {true, false}) {
        driver.setMode(Mode::Normal);
        CTDIHandler handler(options(600000));
        ASSERT_TRUE(handler.Start());
        driver.setMode(Mode::Silent);
        if (readWaiting) {
            unsigned unanswered = driver.stats().unanswered;
            driver.signal(1);
            ASSERT_TRUE(eventually([&] { return driver.stats().unanswered > unanswered; }));
        }
        EXPECT_TRUE(endsWithin([&] { handler.Stop(); }, [&] { handler.abandonDevice(); }))
            << readWaiting;
        EXPECT_FALSE(handler.isStarted());
    }
}

// A stop while a start waits on the driver, with a time-out of 600 s (ten times the guard): the
// start gives way and fails, and both end: a start in its connect to a listener that never
// accepts, and a start whose call a silent driver never answers.
TEST_F(DeviceTest, StopLetsAStartThatWaitsOnTheDriverGo)
{
    std::string wedgedPath = folder.path("wedged");
    standin::WedgedListener wedged(wedgedPath);
    ASSERT_TRUE(wedged.wedged());
    struct Case {
        const char* label;
        std::string path;
        Mode mode;
    } cases[] = {{"connect", wedgedPath, Mode::Normal}, {"start call", devicePath, Mode::Silent}};
    for (const Case& c : cases) {
        driver.setMode(c.mode);
        CTDIHandler handler(CTDIHandler::Options{c.path, notifyPath, 600000, 0});
        unsigned unanswered = driver.stats().unanswered;
        std::atomic<long> tid{0};
        std::thread starter([&] {
            tid = syscall(SYS_gettid);
            EXPECT_FALSE(handler.Start()) << c.label;
        });
        EXPECT_TRUE(eventually([&] {
            return c.mode == Mode::Silent ? driver.stats().unanswered > unanswered
                                          : tid != 0 && inSystemCall(tid, {SYS_connect});
        })) << c.label;
        EXPECT_TRUE(endsWithin([&] { handler.Stop(); }, [&] { handler.abandonDevice(); }))
            << c.label;
        EXPECT_TRUE(endsWithin([&] { starter.join(); }, [&] { handler.abandonDevice(); }))
            << c.label;
        EXPECT_FALSE(handler.isStarted()) << c.label;
    }
    driver.setMode(Mode::Normal);
    EXPECT_TRUE(wedged.wedged());  // the given-up connect left nothing queued
}

// The port closing stops a healthy driver as a stop does: both stop calls reach it before the
// connection closes. No start connects after it.
TEST_F(DeviceTest, PortClosedStopsTheDriverAndNoStartFollows)
{
    CTDIHandler handler(options(600000));
    ASSERT_TRUE(handler.Start());
    EXPECT_EQ(driver.takeHistory(), std::vector<std::string>{"1:start"});
    handler.portClosed();
    EXPECT_FALSE(handler.isStarted());
    std::vector<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        for (const std::string& event : driver.takeHistory())
            seen.push_back(event);
        return !seen.empty() && seen.back() == "1:closed";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:stop", "1:stop", "1:closed"}));
    EXPECT_FALSE(handler.Start());
    EXPECT_EQ(driver.stats().connections, 1u);  // counted when its start was answered
}

// A listener that never accepts: the connect is bounded by the device's time-out, so the
// driver client's start fails instead of waiting for good.
TEST_F(DeviceTest, AWedgedDriverFailsTheOpenWithinTheTimeOut)
{
    std::string wedgedPath = folder.path("wedged");
    standin::WedgedListener wedged(wedgedPath);
    ASSERT_TRUE(wedged.wedged());
    TdiDevice device(wedgedPath, 200);
    EXPECT_TRUE(endsWithin([&] { EXPECT_FALSE(device.OpenDevice()); }, [&] { device.abandon(); }));
    CTDIHandler handler(CTDIHandler::Options{wedgedPath, notifyPath, 200, 0});
    EXPECT_TRUE(
        endsWithin([&] { EXPECT_FALSE(handler.Start()); }, [&] { handler.abandonDevice(); }));
    EXPECT_TRUE(wedged.wedged());  // the failed connects left nothing queued
}

// Abandoning ends an open that waits on a wedged driver (at most a tenth of a second later)
// and a read that waits on a silent one; every later open and call then fails at once.
TEST_F(DeviceTest, AbandonEndsWhatWaitsOnTheDriverAndAllThatFollows)
{
    std::string wedgedPath = folder.path("wedged");
    standin::WedgedListener wedged(wedgedPath);
    ASSERT_TRUE(wedged.wedged());
    TdiDevice stuck(wedgedPath, 600000);
    std::thread abandoner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stuck.abandon();
    });
    EXPECT_TRUE(endsWithin([&] { EXPECT_FALSE(stuck.OpenDevice()); }, [] {}));
    abandoner.join();

    TdiDevice device(devicePath, 600000);
    ASSERT_TRUE(device.OpenDevice());
    driver.setMode(Mode::Silent);
    unsigned unanswered = driver.stats().unanswered;
    _connect_info records[2];
    std::thread reader([&] { EXPECT_EQ(device.ReadConnectEvents(records, sizeof records), 0u); });
    ASSERT_TRUE(eventually([&] { return driver.stats().unanswered > unanswered; }));
    device.abandon();
    EXPECT_TRUE(endsWithin([&] { reader.join(); }, [] {}));
    driver.setMode(Mode::Normal);
    unsigned excludes = driver.stats().excludes;
    EXPECT_FALSE(device.setExcludeProcess(1));
    device.Close();
    EXPECT_FALSE(device.OpenDevice());
    EXPECT_EQ(driver.stats().excludes, excludes);  // nothing reached the driver
}

// Lookups go on while a flood of signals keeps the NAT thread reading, and records still come
// through after it. (How long the lookups take meanwhile: bench_connmon,
// BM_LookupsDuringSignalFlood.)
TEST_F(DeviceTest, AFloodOfSignalsLeavesLookupsAnswering)
{
    CTDIHandler handler(options());
    ASSERT_TRUE(handler.Start());
    unsigned reads = driver.stats().reads;
    std::thread flood([this] { driver.signal(20000); });
    std::string ip;
    unsigned short port = 0;
    EXPECT_TRUE(endsWithin(
        [&] {
            for (int i = 0; i < 100; ++i)
                EXPECT_FALSE(lookup(handler, 1, ip, port));
        },
        [] {}));
    flood.join();
    EXPECT_TRUE(eventually([&] { return driver.stats().reads > reads; }));  // the flood is read
    driver.queueRecord(StandinDriver::record(1, 9, 0x01020304, 9, 9));
    driver.signal(1);
    uint64_t deadline = platform::monotonicMs() + 5000;
    bool found = false;
    while (!found && platform::monotonicMs() < deadline)
        found = lookup(handler, 9, ip, port);
    EXPECT_TRUE(found);
}

}  // namespace
