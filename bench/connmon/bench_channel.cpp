// The TCP channel on loopback beside socat moving the same bytes, receive throttling and send
// pacing held to 1 MB/s in real time (the tests count what the throttles let through by their
// own clock; the rates they reach on the wall clock are measured here).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/PageFaults.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/FiberWorker.h"
#include "ports/connmon/runtime/sockets/tcptransport.h"

extern char** environ;

namespace {

// 256 MiB per timed transfer, sent in 1 MiB buffers, so each transfer makes 256 SendData calls.
const size_t kTotal = 256u << 20;
const size_t kBuffer = 1u << 20;

// Counts what it receives; as a listener, accepts into channels of its kind.
class Sink : public Net::CTCPChannel {
public:
    // Each rate is passed with a flag that is true only when the rate is positive.
    explicit Sink(long rxBps = 0, long txBps = 0)
        : CTCPChannel(rxBps > 0, rxBps, txBps > 0, txBps), m_serverBps(rxBps)
    {
    }
    void OnReceive(boost::shared_ptr<IBuffer> buffer, CAddress&) override
    {
        // Atomic because the benchmark thread polls this count in waitFor while the channel adds
        // to it.
        received += buffer->size();
    }
    void OnConnect(int) override { connected = true; }
    void OnAccept(SOCKET socket, std::list<std::string>&) override
    {
        // An accepted channel gets the listener's receive rate and no send pacing. It is kept
        // alive in m_servers only if PassiveOpen succeeds.
        boost::shared_ptr<Sink> server(new Sink(m_serverBps));
        if (server->PassiveOpen(socket)) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_servers.push_back(server);
        }
    }
    boost::shared_ptr<Sink> server()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Null until the first accept; the lock covers OnAccept adding a server while another
        // thread reads them.
        return m_servers.empty() ? nullptr : m_servers.back();
    }
    std::atomic<uint64_t> received{0};
    std::atomic<bool> connected{false};

private:
    long m_serverBps;
    std::mutex m_lock;
    std::vector<boost::shared_ptr<Sink>> m_servers;
};

template <class F>
bool waitFor(F condition, int ms = 20000)
{
    // Polls with yield instead of sleeping; returns false once the monotonic clock passes the
    // deadline.
    uint64_t deadline = platform::monotonicMs() + ms;
    while (!condition())
        if (platform::monotonicMs() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// A client connected to a listener; the server side accepts as a Sink with `rxBps`, the client
// paces its sends to `txBps`.
struct Link {
    explicit Link(long rxBps, long txBps = 0) : client(new Sink(0, txBps))
    {
        listener.reset(new Sink(rxBps));
        CAddress address(0x7F000001, 0);
        // ok needs the listen, the connect, and both the client's connect flag and the accepted
        // server's connection within 20 s.
        ok =
            listener->ListenOpen(address) && client->ActiveOpen(address) && waitFor([this] {
                return client->connected && listener->server() && listener->server()->IsConnected();
            });
        if (ok)
            server = listener->server();
    }
    ~Link()
    {
        client->Close();
        if (server)
            server->Close();
        listener->Close();
    }
    boost::shared_ptr<Sink> listener;
    boost::shared_ptr<Sink> client;
    boost::shared_ptr<Sink> server;
    bool ok = false;
};

// Sends `total` bytes from one reused buffer and answers the seconds until all arrived.
double transfer(Link& link, size_t total)
{
    // One 1 MiB buffer, shared by every transfer and every link.
    static const boost::shared_ptr<IBuffer> buffer(new Utils::ByteBuffer(kBuffer));
    // received keeps growing across iterations on the same link, so only the growth since this
    // point counts.
    uint64_t start = link.server->received;
    auto begin = std::chrono::steady_clock::now();
    // The bytes sent are total rounded up to whole buffers: 3,000,000 gives 3 sends, 3,145,728
    // bytes.
    for (size_t sent = 0; sent < total; sent += kBuffer)
        link.client->SendData(buffer);
    // The wait ends once at least total bytes have arrived, or after 120 s.
    waitFor([&] { return link.server->received - start >= total; }, 120000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_Loopback_CTCPChannel(benchmark::State& state)
{
    // Declared before link, so link is destroyed first and the worker outlives the channels.
    CFiberWorker worker;
    Link link(0);
    if (!link.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    int64_t faults = bench_common::pageFaults();
    for (auto _ : state)
        state.SetIterationTime(transfer(link, kTotal));
    // Faults per MiB moved: 512 faults over 2 iterations of 256 MiB each comes to 1.
    state.counters["faults/MiB"] = static_cast<double>(bench_common::pageFaults() - faults) /
                                   (static_cast<double>(state.iterations()) * (kTotal >> 20));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH; returns -1 if the spawn fails.
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

bool exitedWell(pid_t pid)
{
    int status = 0;
    // The pid check keeps waitpid(-1), which waits for any child, from ever being called. True
    // only for a normal exit with status 0.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Whether something listens on the loopback port (/proc/net/tcp state 0A).
bool listening(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

void BM_Loopback_Socat(benchmark::State& state)
{
    // Ports from 41000 to 42999, picked by process id, so runs in different processes tend to use
    // different ports.
    int port = 41000 + static_cast<int>(::getpid() % 2000);
    for (auto _ : state) {
        // A new receiver each iteration; reuseaddr lets it bind again to the port the previous
        // iteration used.
        pid_t receiver = spawn({"socat", "-u", "-b", "65536",
                                "TCP-LISTEN:" + std::to_string(port) + ",reuseaddr,bind=127.0.0.1",
                                "OPEN:/dev/null"});
        if (receiver < 0 || !waitFor([port] { return listening(port); }, 5000)) {
            state.SkipWithError("socat does not listen (is it installed?)");
            return;
        }
        // The clock starts after the receiver listens, so only the sender's start-up counts in the
        // time.
        auto begin = std::chrono::steady_clock::now();
        pid_t sender = spawn({"socat", "-u", "-b", "65536",
                              "OPEN:/dev/zero,readbytes=" + std::to_string(kTotal),
                              "TCP:127.0.0.1:" + std::to_string(port)});
        // Both children are waited for, which also reaps them; the receiver exits after the sender
        // closes the connection.
        bool ok = exitedWell(sender) && exitedWell(receiver);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (!ok) {
            state.SkipWithError("socat failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

// 3 MB through a link held to 1 MB/s, on the receiving side (`receiving`) or by the sender's
// pacing: the rate reached and its distance from the limit.
void throttledTransfer(benchmark::State& state, bool receiving)
{
    CFiberWorker worker;
    const long limit = 1000000;
    const size_t total = 3000000;
    for (auto _ : state) {
        // Only one side is limited: the accepted server's receive rate or the client's send
        // pacing.
        Link link(receiving ? limit : 0, receiving ? 0 : limit);
        if (!link.ok) {
            state.SkipWithError("no loopback connection");
            return;
        }
        double seconds = transfer(link, total);
        state.SetIterationTime(seconds);
        double rate = total / seconds;
        state.counters["MB/s"] = rate / 1e6;
        // 3,000,000 bytes in 3.1 s is 967,742 B/s, which gives -3.2%.
        state.counters["off_limit_%"] = 100.0 * (rate - limit) / limit;
    }
}

void BM_ReceiveThrottle_1MBps(benchmark::State& state) { throttledTransfer(state, true); }
void BM_SendPacing_1MBps(benchmark::State& state) { throttledTransfer(state, false); }

// With UseManualTime the reported time is the one set by SetIterationTime.
BENCHMARK(BM_Loopback_CTCPChannel)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Loopback_Socat)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
// A single iteration, because one 3 MB transfer at 1 MB/s takes about 3 s.
BENCHMARK(BM_ReceiveThrottle_1MBps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SendPacing_1MBps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
