// process_text_nif of this build beside the same call of another build of wordform_nif (an
// earlier revision, built by baseline_pair.sh), each in a node of its own: one category over 1
// and 16 MiB of the HTML-like text. Every repetition runs one node of each build, the order
// swapped from one repetition to the next, so that both see the same machine load; the time is
// this build's, and the counters give both builds' wall and CPU time per call (the node's CPU
// time, which a loaded machine inflates much less than the wall time), their ratios and the load
// average, with the median, least and most over the repetitions. Registered only when
// WORDFORM_BASELINE_NIF names the other build's library (its path without ".so").
#include "bench/wordform/node_runs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace wb = wordform_bench;

double load_average()
{
    std::ifstream in("/proc/loadavg");
    double one_minute = 0;
    in >> one_minute;
    return one_minute;
}

struct per_call {
    double wall_ms = -1;  // negative when the node did not report
    double cpu_ms = -1;
};

per_call node_run(const std::string& nif, size_t mib)
{
    const int rounds = wb::rounds_for(mib);
    auto v = wb::run_node(nif, wb::text_file_of(wb::html, mib), 1, rounds, false);
    per_call t;
    if (v["scan_seconds"] > 0 && v["bytes"] == double(wb::text_of(wb::html, mib).size())) {
        t.wall_ms = v["scan_seconds"] * 1e3 / rounds;
        t.cpu_ms = v["cpu_seconds"] * 1e3 / rounds;
    }
    return t;
}

void BM_scan_node_pair(benchmark::State& state, const std::string& baseline)
{
    static unsigned repetition = 0;
    const size_t mib = size_t(state.range(0));
    for (auto _ : state) {
        const bool baseline_first = repetition++ % 2 == 1;
        const double load = load_average();
        per_call current, earlier;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == baseline_first)
                earlier = node_run(baseline, mib);
            else
                current = node_run(WORDFORM_NIF_PATH, mib);
        }
        if (current.wall_ms <= 0 || earlier.wall_ms <= 0) {
            state.SkipWithError("a node did not report its timings");
            break;
        }
        state.SetIterationTime(current.wall_ms / 1e3);
        state.counters["this_ms"] = current.wall_ms;
        state.counters["baseline_ms"] = earlier.wall_ms;
        state.counters["ratio"] = current.wall_ms / earlier.wall_ms;
        state.counters["this_cpu_ms"] = current.cpu_ms;
        state.counters["baseline_cpu_ms"] = earlier.cpu_ms;
        state.counters["cpu_ratio"] = current.cpu_ms / earlier.cpu_ms;
        state.counters["load1"] = load;
    }
}

const bool registered = [] {
    const char* baseline = std::getenv("WORDFORM_BASELINE_NIF");
    if (baseline == nullptr || *baseline == '\0')
        return false;
    benchmark::RegisterBenchmark("BM_scan_node_pair", BM_scan_node_pair, std::string(baseline))
        ->Arg(1)
        ->Arg(16)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
    return true;
}();

}  // namespace
