#pragma once
// The bytes a benchmark reads per iteration, as Google Benchmark's rate and as MB/s.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace pattern_bench {

inline void set_rate(benchmark::State& state, std::size_t bytes_per_iteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_per_iteration));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes_per_iteration) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace pattern_bench
