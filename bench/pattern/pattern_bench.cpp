// Match throughput of acism::check beside Hyperscan and GNU grep -F -c -f, on the same
// generated literal sets and texts, plus compile time, compile memory and tree file size;
// then checks that meet deep failure chains beside Hyperscan (chains.cpp).
//
//   bench_pattern                      sizes 10^3, 10^4, 10^5 (a few minutes)
//   bench_pattern --large              also 10^6 (builds take minutes each)
//   bench_pattern --benchmark_filter=Long/acism   any Google Benchmark option works
#include <benchmark/benchmark.h>
#include <hs/hs.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

#include "alloc_meter.h"
#include "chains.h"
#include "corpus.h"
#include "grep_runner.h"
#include "hs_matcher.h"
#include "pattern/acism.h"
#include "pattern/pattern_trie.h"
#include "rate.h"

namespace pattern_bench {
namespace {

// Each pattern count is scanned over 10,000 short texts of about 100 bytes and one long text of 1
// MiB.
constexpr std::size_t kShortTexts = 10000;
constexpr std::size_t kLongBytes = 1 << 20;
// Fixed seeds make the patterns and texts the same on every run; the long text uses kTextSeed + 1.
constexpr std::uint64_t kPatternSeed = 20240601;
constexpr std::uint64_t kTextSeed = 777;

// Filled once when a world is built; the compile rows report these values instead of timing again.
struct compile_stats {
    double seconds = 0;
    // The highest level of bytes held above the level at the compile's start, as read from
    // alloc_meter.
    std::size_t peak_bytes = 0;
};

using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void write_file(const std::string& path, const std::string& bytes)
{
    // A temporary stream in binary mode, so no newline translation; the file is written and closed
    // by the end of the statement.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything one pattern count needs, built once on first use.
struct world {
    std::vector<std::string> patterns;
    std::size_t pattern_bytes = 0;
    pattern::acism matcher;
    compile_stats acism_compile;
    std::size_t tree_bytes = 0;
    std::unique_ptr<hs_matcher> hs;
    compile_stats hs_compile;
    std::vector<std::string> short_texts;
    std::size_t short_bytes = 0;
    std::string long_text;
    std::string dir, pattern_file, short_file, long_file, empty_file;

    explicit world(std::size_t n);
    ~world()
    {
        // The files go before the directory, since rmdir removes only an empty one.
        for (const std::string* f : {&pattern_file, &short_file, &long_file, &empty_file})
            std::remove(f->c_str());
        rmdir(dir.c_str());
    }

private:
    void compile_acism();
    void compile_hyperscan();
    void write_files();
};

// The steps run in this order because the long text needs the compiled acism matcher to drop
// matching lines, and write_files needs both texts.
world::world(std::size_t n) : patterns(make_patterns(n, kPatternSeed))
{
    for (const std::string& p : patterns)
        pattern_bytes += p.size();
    compile_acism();
    compile_hyperscan();
    short_texts = make_short_texts(patterns, kShortTexts, kTextSeed);
    for (const std::string& t : short_texts)
        short_bytes += t.size();
    // Any line in which acism finds a pattern is left out, so the long text holds no match and
    // every matcher reads all of it.
    long_text = make_long_text(kLongBytes, kTextSeed + 1,
                               [this](const std::string& line) { return matcher.check(line); });
    write_files();
}

void world::compile_acism()
{
    // Measures against the current level, so memory already held by other data isn't counted in
    // this compile.
    const std::size_t base = alloc_meter::current();
    alloc_meter::reset_peak();
    const auto t0 = clock_type::now();
    {
        pattern::pattern_trie trie;
        unsigned id = 0;
        for (const std::string& p : patterns)
            trie.add_string(p, ++id);
        trie.init();
        matcher = trie.compile();
    }
    acism_compile = {since(t0), alloc_meter::peak() - base};
    // The tree size is worked out from the matcher's counts rather than read from a file: 8 bytes
    // per cell, 4 per pattern word and per output word, plus a fixed 544.
    tree_bytes = 544 + 8 * matcher.cell_count() + 4 * matcher.pattern_words().size() +
                 4 * matcher.output_words().size();
}

void world::compile_hyperscan()
{
    const std::size_t base = alloc_meter::current();
    alloc_meter::reset_peak();
    const auto t0 = clock_type::now();
    // main routes Hyperscan's allocations through alloc_meter, so this peak covers them.
    hs = std::make_unique<hs_matcher>(patterns);
    hs_compile = {since(t0), alloc_meter::peak() - base};
}

void world::write_files()
{
    char tmpl[] = "/tmp/bench_pattern_XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl with a fresh name and creates that directory.
    dir = mkdtemp(tmpl);
    pattern_file = dir + "/patterns.txt";
    short_file = dir + "/short.txt";
    long_file = dir + "/long.txt";
    empty_file = dir + "/empty.txt";
    std::string all;
    // One pattern per line, as grep -f reads them; the short texts are also written one per line.
    for (const std::string& p : patterns)
        all += p + "\n";
    write_file(pattern_file, all);
    all.clear();
    for (const std::string& t : short_texts)
        all += t + "\n";
    write_file(short_file, all);
    write_file(long_file, long_text);
    // The empty input lets grep_startup time a run that does nothing but load the patterns.
    write_file(empty_file, "");
}

world& get_world(std::size_t n)
{
    // Worlds are keyed by pattern count and built on the first request, which each row makes
    // before its timed loop, so building is never timed.
    static std::map<std::size_t, std::unique_ptr<world>> worlds;
    // register_size puts all rows of one size next to each other, so in registration order each
    // world is built only once.
    const auto it = worlds.find(n);
    if (it != worlds.end())
        return *it->second;
    worlds.clear();  // one size at a time: memory stays that of the largest one
    return *(worlds[n] = std::make_unique<world>(n));
}

void report_compile(benchmark::State& state, const world& w, const compile_stats& c)
{
    // With Iterations(1) and manual time, the loop runs once and reports the stored compile time.
    for (auto _ : state)
        state.SetIterationTime(c.seconds);
    const double n = static_cast<double>(w.patterns.size());
    state.counters["patterns"] = n;
    state.counters["pattern_bytes"] = static_cast<double>(w.pattern_bytes);
    // For example, 1,000 patterns compiled in 0.05 s give 50 us/pattern.
    state.counters["us/pattern"] = c.seconds * 1e6 / n;
    state.counters["peak_B/pattern"] = static_cast<double>(c.peak_bytes) / n;
    state.counters["peak_B/pattern_byte"] =
        static_cast<double>(c.peak_bytes) / static_cast<double>(w.pattern_bytes);
}

void compile_acism(benchmark::State& state)
{
    const world& w = get_world(static_cast<std::size_t>(state.range(0)));
    report_compile(state, w, w.acism_compile);
    state.counters["tree_B/pattern"] =
        static_cast<double>(w.tree_bytes) / static_cast<double>(w.patterns.size());
}

void compile_hyperscan(benchmark::State& state)
{
    const world& w = get_world(static_cast<std::size_t>(state.range(0)));
    report_compile(state, w, w.hs_compile);
    state.counters["db_B/pattern"] =
        static_cast<double>(w.hs->database_bytes()) / static_cast<double>(w.patterns.size());
}

template <class Match>
void short_texts(benchmark::State& state, Match match)
{
    const world& w = get_world(static_cast<std::size_t>(state.range(0)));
    std::size_t hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the hits of one pass over all short texts,
        // about one in twenty.
        hits = 0;
        for (const std::string& t : w.short_texts)
            hits += match(w, t);
        benchmark::DoNotOptimize(hits);
    }
    // The rate counts the text bytes alone; the grep row adds one newline per text.
    set_rate(state, w.short_bytes);
    state.counters["hits"] = static_cast<double>(hits);
}

template <class Match>
void long_text(benchmark::State& state, Match match)
{
    const world& w = get_world(static_cast<std::size_t>(state.range(0)));
    bool hit = false;
    for (auto _ : state) {
        hit = match(w, w.long_text);
        benchmark::DoNotOptimize(hit);
    }
    set_rate(state, w.long_text.size());
    // Expected to be 0, since the long text was built without matching lines.
    state.counters["hits"] = hit;
}

bool acism_match(const world& w, const std::string& t) { return w.matcher.check(t); }
bool hs_match(const world& w, const std::string& t) { return w.hs->scan(t); }

// grep reads the text from a file and also builds its automaton on every run; the
// "grep_startup" rows show how much of a run that is.
void grep_file(benchmark::State& state, const std::string& (*file)(const world&),
               std::size_t (*bytes)(const world&))
{
    const world& w = get_world(static_cast<std::size_t>(state.range(0)));
    long count = -1;
    for (auto _ : state) {
        const grep_result r = run_grep(w.pattern_file, file(w));
        // A failed spawn or a grep exit above 1 gives count -1, which ends the row as an error.
        if (r.count < 0) {
            state.SkipWithError("grep failed");
            return;
        }
        count = r.count;
        // With manual time, the row reports the seconds run_grep measured around the child
        // process, start-up included.
        state.SetIterationTime(r.seconds);
    }
    set_rate(state, bytes(w));
    state.counters["hits"] = static_cast<double>(count);
}

const std::string& short_file(const world& w) { return w.short_file; }
const std::string& long_file(const world& w) { return w.long_file; }
const std::string& empty_file(const world& w) { return w.empty_file; }
// Counts the newline written after each text, since grep reads the file.
std::size_t short_bytes(const world& w) { return w.short_bytes + w.short_texts.size(); }
std::size_t long_bytes(const world& w) { return w.long_text.size(); }
// grep_startup reads no text, so it reports no byte rate.
std::size_t no_bytes(const world&) { return 0; }

void register_size(std::int64_t n)
{
    using benchmark::RegisterBenchmark;
    // The compile rows run a single iteration and report the time stored in the world.
    RegisterBenchmark("compile/acism", compile_acism)
        ->Arg(n)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("compile/hyperscan", compile_hyperscan)
        ->Arg(n)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("short/acism", [](benchmark::State& s) { short_texts(s, acism_match); })
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    // The scans run with automatic timing, repeated as often as Google Benchmark needs.
    RegisterBenchmark("short/hyperscan", [](benchmark::State& s) { short_texts(s, hs_match); })
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    // The grep rows use manual time because the work happens in a child process.
    RegisterBenchmark("short/grep",
                      [](benchmark::State& s) { grep_file(s, short_file, short_bytes); })
        ->Arg(n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("long/acism", [](benchmark::State& s) { long_text(s, acism_match); })
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("long/hyperscan", [](benchmark::State& s) { long_text(s, hs_match); })
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("long/grep", [](benchmark::State& s) { grep_file(s, long_file, long_bytes); })
        ->Arg(n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // grep_startup runs the same pattern file against the empty input.
    RegisterBenchmark("grep_startup",
                      [](benchmark::State& s) { grep_file(s, empty_file, no_bytes); })
        ->Arg(n)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Removes --large from the arguments; true when it was there.
bool take_large_flag(int& argc, char** argv)
{
    bool large = false;
    // argv[0] stays in place; every other argument except --large is moved down over the gaps.
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else
            argv[out++] = argv[i];
    }
    // argc shrinks before benchmark::Initialize sees it, so --large is not reported as unknown.
    argc = out;
    return large;
}

}  // namespace
}  // namespace pattern_bench

int main(int argc, char** argv)
{
    setenv("LC_ALL", "C", 1);  // grep compares bytes, as the other two do
    // Set before any compile, so Hyperscan's memory is counted in compile_hyperscan's peak.
    hs_set_allocator(pattern_bench::alloc_meter::counted_malloc,
                     pattern_bench::alloc_meter::counted_free);
    const bool large = pattern_bench::take_large_flag(argc, argv);
    // Sizes are registered smallest first; the chain checks come last.
    for (std::int64_t n : {1000, 10000, 100000})
        pattern_bench::register_size(n);
    if (large)
        pattern_bench::register_size(1000000);
    pattern_bench::register_chains();
    benchmark::Initialize(&argc, argv);
    // Any argument Google Benchmark didn't take ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
