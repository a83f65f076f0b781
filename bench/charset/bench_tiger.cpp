// Tiger throughput: ours against librhash on the same bytes.
#include <benchmark/benchmark.h>
#include <rhash.h>

#include <string>

#include "charset/TigerHash.h"

namespace {

// Deterministic bytes that vary from one position to the next: each byte is the product of its
// index and a fixed constant, shifted right by 13. Both cases hash the same data on every run.
std::string input(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    return data;
}

void BM_Tiger_Ours(benchmark::State& state)
{
    const std::string data = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh hasher on each pass times setup, update and finalize together, matching the
        // single rhash_msg call.
        TigerHash hash;
        hash.update(data.data(), data.size());
        benchmark::DoNotOptimize(hash.finalize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Tiger_Rhash(benchmark::State& state)
{
    // rhash requires its library to be initialised before rhash_msg, and this stays outside the
    // timed loop.
    rhash_library_init();
    const std::string data = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[24];
    for (auto _ : state) {
        rhash_msg(RHASH_TIGER, data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Sizes run from one 64-byte Tiger block up to 4 MiB.
BENCHMARK(BM_Tiger_Ours)->Arg(64)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK(BM_Tiger_Rhash)->Arg(64)->Arg(64 << 10)->Arg(4 << 20);

}  // namespace
