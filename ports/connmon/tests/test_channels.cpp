// TCP channels on loopback: listen, connect, accept, both directions of data, the 10 MiB send
// pieces, remote close, refused connections, and receive and send throttling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "Common/files/FileDescriptor.h"
#include "Common/tests/Eventually.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/FiberWorker.h"
#include "ports/connmon/runtime/sockets/tcptransport.h"

using Net::CTCPChannel;

namespace {

// A loopback port that refuses every connection while the socket answered stays open: bound, so
// that no other socket takes the port, and never listening. An invalid socket when none is had.
Utils::Files::FileDescriptor refusingPort(CAddress& address)
{
    Utils::Files::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), size) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return {};
    address = CAddress(ntohl(local.sin_addr.s_addr), ntohs(local.sin_port));
    return fd;
}

// A clock that a test moves by hand; the channels it is handed to may outlive the test.
struct HandClock {
    std::shared_ptr<std::atomic<uint64_t>> time = std::make_shared<std::atomic<uint64_t>>(1000000);
    void advance(uint64_t ms) { *time += ms; }
    platform::MsClock clock()
    {
        auto held = time;
        return [held] { return held->load(); };
    }
};

// A channel that records what it is told.
class Probe : public CTCPChannel {
public:
    explicit Probe(bool rxThrottle = false, long rxBps = 0, bool txThrottle = false, long txBps = 0,
                   platform::MsClock clock = platform::MsClock())
        : CTCPChannel(rxThrottle, rxBps, txThrottle, txBps), m_clock(clock)
    {
        SetClock(clock);
    }
    void OnReceive(boost::shared_ptr<IBuffer> buffer, CAddress&) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        received.append(reinterpret_cast<const char*>(buffer->buffer()), buffer->size());
        receivedBytes = received.size();
    }
    void OnConnect(int error) override
    {
        connectError = error;
        connected = true;
    }
    void OnClose() override { closed = true; }
    void OnWriteComplete() override { ++writes; }
    // A tick of the receive throttle's timer: counted, and the bytes received before it
    // checked against what the throttle may have let through by then.
    void OnMessage(Net::throttle_t message) override
    {
        if (tickLimit && receivedBytes > tickLimit(ticks))
            ++ticksOverLimit;
        ++ticks;
        CTCPChannel::OnMessage(message);
    }
    void OnAccept(SOCKET socket, std::list<std::string>&) override
    {
        boost::shared_ptr<Probe> server(new Probe(m_serverRx, m_serverRxBps, false, 0, m_clock));
        server->tickLimit = tickLimit;
        if (server->PassiveOpen(socket)) {
            std::lock_guard<std::mutex> hold(m_lock);
            servers.push_back(server);
        }
    }
    std::string text()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return received;
    }
    boost::shared_ptr<Probe> server(size_t i = 0)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return i < servers.size() ? servers[i] : nullptr;
    }
    void throttleServers(long bps)
    {
        m_serverRx = true;
        m_serverRxBps = bps;
    }

    // The most bytes that may have arrived before the tick that follows `ticks` others.
    std::function<uint64_t(int)> tickLimit;
    std::atomic<int> ticks{0};
    std::atomic<int> ticksOverLimit{0};
    std::atomic<bool> connected{false};
    std::atomic<int> connectError{-1};
    std::atomic<bool> closed{false};
    std::atomic<int> writes{0};
    std::atomic<size_t> receivedBytes{0};

private:
    platform::MsClock m_clock;  // handed on to the channels it accepts
    std::mutex m_lock;
    std::string received;
    std::vector<boost::shared_ptr<Probe>> servers;
    bool m_serverRx = false;
    long m_serverRxBps = 0;
};

class Channels : public ::testing::Test {
protected:
    CFiberWorker worker;
    HandClock hand;
    boost::shared_ptr<Probe> listener{new Probe(false, 0, false, 0, hand.clock())};
    CAddress listening{0x7F000001, 0};

    void SetUp() override { ASSERT_TRUE(listener->ListenOpen(listening)); }
    void TearDown() override { listener->Close(); }

    // A client connected to the listener, and the server channel that accepted it.
    // Both channels run on the hand clock.
    std::pair<boost::shared_ptr<Probe>, boost::shared_ptr<Probe>>
    connectPair(bool txThrottle = false, long txBps = 0)
    {
        boost::shared_ptr<Probe> client(new Probe(false, 0, txThrottle, txBps, hand.clock()));
        EXPECT_TRUE(client->ActiveOpen(listening));
        EXPECT_TRUE(eventually([&] { return client->connected.load() && listener->server(); }));
        EXPECT_TRUE(eventually([&] { return listener->server()->IsConnected(); }));
        return {client, listener->server()};
    }
};

TEST_F(Channels, ListeningOnPortZeroReportsTheChosenPort)
{
    EXPECT_NE(listening.port(), 0);
    EXPECT_EQ(listening.GetHostIp(), 0x7F000001u);
    CAddress reported;
    listener->GetListenAddress(reported);
    EXPECT_EQ(reported.compare(listening), 0);
    EXPECT_EQ(listener->_GetState(), Net::LISTENING);
    Probe idle;
    CAddress none(1, 1);
    idle.GetListenAddress(none);
    EXPECT_EQ(none.as_str(), "0.0.0.0");
}

TEST_F(Channels, DataGoesBothWays)
{
    auto pair = connectPair();
    auto client = pair.first;
    auto server = pair.second;
    EXPECT_EQ(client->connectError, 0);
    EXPECT_EQ(client->_GetState(), Net::CONNECTED);
    EXPECT_EQ(server->GetRemoteAddress().compare(client->GetLocalAddress()), 0);
    ASSERT_TRUE(client->SendString("hello"));
    ASSERT_TRUE(server->SendString("world"));
    EXPECT_TRUE(eventually([&] { return server->text() == "hello" && client->text() == "world"; }));
    client->Close();
    server->Close();
}

TEST_F(Channels, SendsGoInPiecesOfTenMebibytes)
{
    auto pair = connectPair();
    auto client = pair.first;
    auto server = pair.second;
    ASSERT_TRUE(client->SendData(boost::shared_ptr<IBuffer>(new Utils::ByteBuffer(size_t(0)))));
    EXPECT_TRUE(eventually([&] { return client->writes == 1; }));  // one empty send
    const size_t size = CTCPChannel::kSendPiece + 1;
    ASSERT_TRUE(client->SendData(boost::shared_ptr<IBuffer>(new Utils::ByteBuffer(size))));
    EXPECT_TRUE(eventually([&] { return client->writes == 3 && server->receivedBytes == size; },
                           std::chrono::milliseconds(30000)));
    client->Close();
    server->Close();
}

TEST_F(Channels, RemoteCloseAndRefusedConnection)
{
    auto pair = connectPair();
    auto client = pair.first;
    pair.second->Close();
    EXPECT_TRUE(eventually([&] { return client->closed.load(); }));
    EXPECT_EQ(client->_GetState(), Net::IDLE);
    EXPECT_EQ(client->SocketNo(), INVALID_SOCKET);  // closed before its close message went

    CAddress refusing;
    const Utils::Files::FileDescriptor bound = refusingPort(refusing);
    ASSERT_TRUE(bound.valid());
    boost::shared_ptr<Probe> refused(new Probe);
    // Refused at once, or through the connect event.
    if (refused->ActiveOpen(refusing)) {
        EXPECT_TRUE(eventually([&] { return refused->connected.load(); }));
        EXPECT_NE(refused->connectError, 0);
    }
    EXPECT_EQ(refused->_GetState(), Net::ERROR);
}

TEST_F(Channels, ErrorStateClosesTheSocket)
{
    auto pair = connectPair();
    ASSERT_NE(pair.first->SocketNo(), INVALID_SOCKET);
    pair.first->_SetState(Net::ERROR);
    EXPECT_EQ(pair.first->SocketNo(), INVALID_SOCKET);
    pair.second->Close();
}

TEST(ChannelThrottle, FlagsAndWaits)
{
    Probe channel(true, 100000, false, 5);
    EXPECT_TRUE(channel.RxThrottled());
    EXPECT_FALSE(channel.TxThrottled());
    struct Case {
        uint64_t received;
        int64_t elapsed;
        int64_t limit;
        int64_t wait;
    } cases[] = {
        {20000, 100, 100000, 100},  // 200 kB/s against 100 kB/s: wait until 200 ms
        {20000, 200, 100000, 0},
        {20000, 0, 100000, 0},
        {20000, 100, 0, 0},
        {uint64_t(1) << 40, 1000, 1000000, 1099510627},  // 64-bit arithmetic
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTCPChannel::ThrottleWait(c.received, c.elapsed, c.limit), c.wait) << c.received;
}

// The receive throttle counted by its own clock, held 100 ms into the window: at 1 MB/s the
// window lets 100,000 bytes through (and the receive that crosses them); past them, each tick
// of its timer lets one receive through, however late the ticks come. Once the clock is past
// the window, the rest flows. (The rate in real time: bench_connmon, BM_ReceiveThrottle_1MBps.)
TEST_F(Channels, ReceiveThrottleLetsOneReceiveThroughPerTick)
{
    const uint64_t budget = 100000;
    const uint64_t receive = Net::MSGRecv::kBytes;
    listener->throttleServers(1000000);
    listener->tickLimit = [=](int ticksBefore) { return budget + receive * (1 + ticksBefore); };
    auto pair = connectPair();
    auto server = pair.second;
    hand.advance(100);
    const size_t size = 600000;
    ASSERT_TRUE(pair.first->SendData(boost::shared_ptr<IBuffer>(new Utils::ByteBuffer(size))));
    ASSERT_TRUE(eventually([&] { return server->ticks >= 3; }));
    uint64_t received = server->receivedBytes;
    int ticks = server->ticks;
    EXPECT_LE(received, budget + receive * (1 + ticks));
    EXPECT_LT(received, size);  // held back
    EXPECT_EQ(server->ticksOverLimit, 0);
    hand.advance(10000);  // the next tick opens a new window
    EXPECT_TRUE(eventually([&] { return server->receivedBytes == size; }));
    EXPECT_EQ(server->text().size(), size);
    pair.first->Close();
    server->Close();
}

// Send pacing counted by the channel's clock: none of its time has passed, so nothing goes;
// each 50 ms of it let exactly 50,000 bytes through at 1 MB/s, and all arrive in the end,
// nothing dropped. (The rate in real time: bench_connmon, BM_SendPacing_1MBps.)
TEST_F(Channels, SendPacingLetsThroughWhatItsClockAllows)
{
    auto pair = connectPair(true, 1000000);
    const size_t size = 500000;
    const size_t step = 50000;
    ASSERT_TRUE(pair.first->SendData(boost::shared_ptr<IBuffer>(new Utils::ByteBuffer(size))));
    EXPECT_FALSE(
        eventually([&] { return pair.second->receivedBytes > 0; }, std::chrono::milliseconds(300)));
    for (size_t allowed = step; allowed <= size; allowed += step) {
        hand.advance(50);
        ASSERT_TRUE(eventually([&] { return pair.second->receivedBytes >= allowed; })) << allowed;
        // The pacer wakes every few milliseconds: by now it has looked again, and let nothing
        // more through.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(pair.second->receivedBytes, allowed);
    }
    EXPECT_EQ(pair.first->writes, 1);
    pair.first->Close();
    pair.second->Close();
}

}  // namespace
