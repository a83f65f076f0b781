// NAT ingest: batches of 500 connect records stored while 1 or 8 threads take the records out
// by source port as the proxy does, each connection asked for once (the threads share each
// batch's records; one that falls behind skips to the newest batch), in the connect table and in
// an std::unordered_map under an std::mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/common/PageFaults.h"
#include "ports/connmon/ConnectTable.h"

namespace {

const size_t kBatches = 64;

// Batches of records with random source ports (as ephemeral ports come), made once.
const std::vector<std::vector<_connect_info>>& batches()
{
    static const std::vector<std::vector<_connect_info>> made = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> port(1024, 65535);
        std::vector<std::vector<_connect_info>> all(kBatches);
        for (auto& batch : all)
            for (uint32_t i = 0; i < kConnectBatchRecords; ++i) {
                _connect_info r;
                r.srcIp = 0x0A000001;
                r.srcPort = static_cast<uint16_t>(port(random));
                r.dstIp = 0xC0A80001 + i;
                r.dstPort = 443;
                r.pid = i;
                batch.push_back(r);
            }
        return all;
    }();
    return made;
}

class MapTable {
public:
    void store(const _connect_info* records, size_t count)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < count; ++i)
            if (records[i].srcPort != 0)
                m_map[records[i].srcPort] = records[i];
    }
    bool take(uint16_t port, _connect_info& record)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_map.find(port);
        if (found == m_map.end())
            return false;
        record = found->second;
        m_map.erase(found);
        return true;
    }

private:
    std::mutex m_lock;
    std::unordered_map<uint16_t, _connect_info> m_map;
};

template <class Table>
void ingest(benchmark::State& state, Table& table)
{
    const int lookupThreads = static_cast<int>(state.range(0));
    const auto& all = batches();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> stored{0};  // batches stored so far
    std::atomic<uint64_t> lookups{0};
    std::atomic<uint64_t> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < lookupThreads; ++t)
        threads.emplace_back([&, t] {
            _connect_info record;
            uint64_t next = 0, done = 0, hits = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                uint64_t ready = stored.load(std::memory_order_acquire);
                if (next >= ready) {
                    // Idle lookup threads sleep rather than spin: on a busy machine spinning
                    // threads would take the storing thread's processor.
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                    continue;
                }
                next = std::max(next, ready - 1);
                const auto& batch = all[next++ % kBatches];
                for (size_t i = static_cast<size_t>(t); i < batch.size();
                     i += static_cast<size_t>(lookupThreads)) {
                    hits += table.take(batch[i].srcPort, record) ? 1 : 0;
                    ++done;
                }
            }
            lookups += done;
            found += hits;
        });
    size_t next = 0;
    int64_t faults = bench_common::pageFaults();
    for (auto _ : state) {
        const auto& batch = all[next++ % kBatches];
        table.store(batch.data(), batch.size());
        stored.fetch_add(1, std::memory_order_release);
    }
    faults = bench_common::pageFaults() - faults;
    stop = true;
    for (auto& t : threads)
        t.join();
    state.counters["faults/batch"] =
        static_cast<double>(faults) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kConnectBatchRecords);
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(lookups), benchmark::Counter::kIsRate);
    state.counters["found_%"] =
        lookups ? 100.0 * static_cast<double>(found) / static_cast<double>(lookups) : 0;
}

void BM_NatIngest_ConnectTable(benchmark::State& state)
{
    ConnectTable table(60000);
    ingest(state, table);
}

void BM_NatIngest_UnorderedMapMutex(benchmark::State& state)
{
    MapTable table;
    ingest(state, table);
}

BENCHMARK(BM_NatIngest_ConnectTable)->Arg(1)->Arg(8)->UseRealTime();
BENCHMARK(BM_NatIngest_UnorderedMapMutex)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace
