// The completion port beside Boost.Asio's post: packets handed from one thread to another, and
// posted and taken on one thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "ports/connmon/runtime/CompletionPort.h"

namespace {

const int kPackets = 100000;

// A producer thread queues numbered packets while this thread takes them off with an infinite
// wait. The byte counts are summed so the work cannot be optimised away.
void BM_Packets_CompletionPort_Threads(benchmark::State& state)
{
    for (auto _ : state) {
        CompletionPort port;
        std::thread producer([&port] {
            for (int i = 0; i < kPackets; ++i)
                port.QueuePacket(static_cast<uint32_t>(i), 0, nullptr);
        });
        uint64_t sum = 0;
        for (int i = 0; i < kPackets; ++i) {
            uint32_t bytes = 0;
            uintptr_t key = 0;
            OVERLAPPEDEX* overlapped = nullptr;
            port.DequeuePacket(platform::kInfinite, bytes, key, overlapped);
            sum += bytes;
        }
        // Every packet has already been taken off, so the join only waits for the producer to
        // return.
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPackets);
}

void BM_Packets_AsioPost_Threads(benchmark::State& state)
{
    for (auto _ : state) {
        boost::asio::io_context io;
        // Without the work guard, run_one would return at once whenever nothing has been posted
        // yet.
        auto work = boost::asio::make_work_guard(io);
        uint64_t sum = 0;
        std::thread producer([&io, &sum] {
            for (int i = 0; i < kPackets; ++i)
                boost::asio::post(io, [&sum, i] { sum += static_cast<uint32_t>(i); });
        });
        for (int i = 0; i < kPackets; ++i)
            io.run_one();
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPackets);
}

void BM_Packets_CompletionPort_OneThread(benchmark::State& state)
{
    // One port for all iterations; each iteration takes off exactly the 1000 packets it queued.
    CompletionPort port;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            port.QueuePacket(static_cast<uint32_t>(i), 0, nullptr);
        uint64_t sum = 0;
        for (int i = 0; i < 1000; ++i) {
            uint32_t bytes = 0;
            uintptr_t key = 0;
            OVERLAPPEDEX* overlapped = nullptr;
            // Zero wait, so the call never blocks.
            port.DequeuePacket(0, bytes, key, overlapped);
            sum += bytes;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

void BM_Packets_AsioPost_OneThread(benchmark::State& state)
{
    boost::asio::io_context io;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < 1000; ++i)
            boost::asio::post(io, [&sum, i] { sum += static_cast<uint32_t>(i); });
        // After poll runs out of handlers the context is stopped, so it must be restarted before
        // it runs again.
        io.restart();
        io.poll();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

// Real time, because the producer's work happens on another thread.
BENCHMARK(BM_Packets_CompletionPort_Threads)->UseRealTime();
BENCHMARK(BM_Packets_AsioPost_Threads)->UseRealTime();
BENCHMARK(BM_Packets_CompletionPort_OneThread);
BENCHMARK(BM_Packets_AsioPost_OneThread);

}  // namespace
