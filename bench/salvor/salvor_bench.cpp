// The salvaging inflater beside the established tools, on the same files in one run:
//   healthy gzip files of 1 MB and 100 MB: salvageInflate against `gzip -dc`, and the
//   salvor_port round trip (request frame out, reply frame back) on its own;
//   a corpus of damaged files made from real text: correct bytes recovered against
//   `gzrecover` (package gzrt), printed as a table after the timings;
//   a crafted worst case of 1 MB whose retries spend their whole budget (the tests count that
//   work; its time is measured here).

#include "bench/common/ExternalTool.h"
#include "bench/salvor/BenchCorpus.h"
#include "bench/salvor/PortClient.h"
#include "bench/salvor/RecoveryTable.h"
#include "ports/salvor/Salvage.h"
#include "ports/salvor/tests/GzipFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace salvor_bench {

using bench_common::runCapture;
using bench_common::runToNull;

namespace {

// Holds the path for the gzip tool and the same compressed bytes in memory for in-process runs.
// originalSize is the uncompressed size reported as bytes processed.
struct HealthyFile {
    std::string label;
    std::string path;
    std::vector<char> body;
    std::size_t originalSize;
};

std::vector<HealthyFile> makeHealthyFiles(const TempDir& dir)
{
    std::vector<HealthyFile> files;
    // mb << 20 gives 1,048,576 and 104,857,600 bytes of text. Each file is compressed with the
    // gzip tool and read back, so path and body hold the same bytes.
    for (std::size_t mb : {1, 100}) {
        const std::string text = realText(mb << 20);
        HealthyFile f{std::to_string(mb) + "MB",
                      dir.file("healthy_" + std::to_string(mb) + "MB.gz"),
                      {},
                      text.size()};
        gzipWithTool(text, f.path);
        const std::string gz = readFile(f.path);
        f.body.assign(gz.begin(), gz.end());
        files.push_back(std::move(f));
    }
    return files;
}

// The lambdas capture each file by reference, so files must outlive RunSpecifiedBenchmarks, as
// main ensures.
void registerHealthy(const std::vector<HealthyFile>& files)
{
    for (const HealthyFile& f : files) {
        benchmark::RegisterBenchmark(
            ("salvor_inflate/" + f.label).c_str(),
            [&f](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(salvor::salvageInflate(f.body));
                // Throughput counts uncompressed bytes, so the three benchmarks of a file compare
                // directly.
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.originalSize));
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            ("gzip_dc/" + f.label).c_str(),
            [&f](benchmark::State& state) {
                for (auto _ : state) {
                    // Each iteration starts a gzip process, so its start-up is timed too.
                    if (!runToNull({"gzip", "-dc", f.path}))
                        state.SkipWithError("gzip -dc failed");
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.originalSize));
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            ("salvor_port_round_trip/" + f.label).c_str(),
            [&f](benchmark::State& state) {
                // The child starts once per benchmark run, outside the timed loop, so only the
                // round trip and the inflate are measured.
                PortClient port(SALVOR_PORT_PATH);
                for (auto _ : state) {
                    const std::size_t replyBytes = port.inflate(f.body);
                    // A reply shorter than the uncompressed text marks the run as errored.
                    if (replyBytes < f.originalSize)
                        state.SkipWithError("short reply");
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.originalSize));
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

void registerCraftedWorstCase()
{
    benchmark::RegisterBenchmark(
        "salvor_inflate/crafted_worst_case_1MB",
        [](benchmark::State& state) {
            // Built before the loop so only salvaging is timed. Throughput here counts compressed
            // bytes, unlike the healthy files.
            const std::vector<char> body = salvor_fixtures::craftedWorstCase(1 << 20);
            for (auto _ : state)
                benchmark::DoNotOptimize(salvor::salvageInflate(body));
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void registerCorpus(const DamagedCorpus& corpus)
{
    benchmark::RegisterBenchmark("salvor_inflate/damaged_corpus",
                                 [&corpus](benchmark::State& state) {
                                     for (auto _ : state) {
                                         for (const CorpusFile& f : corpus.files()) {
                                             // Reading each file sits inside the timed loop, as
                                             // gzrecover is also handed the paths.
                                             const std::string gz = readFile(f.path);
                                             benchmark::DoNotOptimize(salvor::salvageInflate(
                                                 std::vector<char>(gz.begin(), gz.end())));
                                         }
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        "gzrecover/damaged_corpus",
        [&corpus](benchmark::State& state) {
            for (auto _ : state) {
                // One gzrecover process per file per iteration, its output kept from being
                // optimised away.
                for (const CorpusFile& f : corpus.files())
                    benchmark::DoNotOptimize(runCapture({"gzrecover", "-p", f.path}));
            }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace
}  // namespace salvor_bench

int main(int argc, char** argv)
{
    using namespace salvor_bench;
    // Flags are parsed first, then the tool check stops the run before any file is made.
    benchmark::Initialize(&argc, argv);
    if (!bench_common::toolAvailable("gzip") || !bench_common::toolAvailable("gzrecover")) {
        std::fprintf(stderr, "salvor_bench needs gzip and gzrecover (package gzrt)\n");
        return 1;
    }
    // The folder, healthy files and corpus live to the end of main, since the registered lambdas
    // refer to them.
    TempDir dir("salvor_bench");
    const std::vector<HealthyFile> healthy = makeHealthyFiles(dir);
    const DamagedCorpus corpus(dir);
    registerHealthy(healthy);
    registerCorpus(corpus);
    registerCraftedWorstCase();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after the timings. It salvages and runs gzrecover on every corpus file once more.
    printRecoveryTable(corpus, stdout);
    return 0;
}
