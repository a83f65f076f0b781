// q*a beside a run of R a, and beside the run followed by b, on texts made only of a: every
// state of the run fails to the one a byte shorter, so each byte of the text meets a failure
// chain up to R states deep that holds the record of q*a near its end. Found, the scan stops
// at byte R (the rate counts those bytes); missed, it reads the whole text. Hyperscan takes
// the same sets as q.*a and a{R} (q.*a means q*a when its fragments are single bytes); it
// refuses R = 100,000 (repeats and literals of 16 KiB and more), measured for acism alone.
//
//   chains/<matcher>/<found|missed>/R/text bytes
#include "chains.h"

#include <benchmark/benchmark.h>
#include <hs/hs.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hs_matcher.h"
#include "pattern/acism.h"
#include "pattern/pattern_trie.h"
#include "rate.h"

namespace pattern_bench {
namespace {

constexpr std::int64_t kHyperscanRun = 10000;

std::string run_pattern(std::size_t run, bool missed)
{
    return std::string(run, 'a') + (missed ? "b" : "");
}

pattern::acism compile_acism(std::size_t run, bool missed)
{
    pattern::pattern_trie trie;
    trie.add_string("q*a", 1);
    trie.add_string(run_pattern(run, missed), 2);
    trie.init();
    return trie.compile();
}

std::unique_ptr<hs_matcher> compile_hyperscan(std::size_t run, bool missed)
{
    const std::string repeat = "a{" + std::to_string(run) + "}" + (missed ? "b" : "");
    return std::make_unique<hs_matcher>(
        hs_expressions{{"q.*a", repeat}, HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH});
}

template <class Match>
void measure(benchmark::State& state, bool missed, Match match)
{
    const std::size_t run = static_cast<std::size_t>(state.range(0));
    const std::string text(static_cast<std::size_t>(state.range(1)), 'a');
    bool hit = false;
    for (auto _ : state) {
        hit = match(text);
        benchmark::DoNotOptimize(hit);
    }
    if (hit == missed)
        state.SkipWithError("wrong answer");
    set_rate(state, missed ? text.size() : run);
}

void acism_chains(benchmark::State& state, bool missed)
{
    const pattern::acism m = compile_acism(static_cast<std::size_t>(state.range(0)), missed);
    measure(state, missed, [&m](const std::string& t) { return m.check(t); });
}

void hyperscan_chains(benchmark::State& state, bool missed)
{
    const auto hs = compile_hyperscan(static_cast<std::size_t>(state.range(0)), missed);
    measure(state, missed, [&hs](const std::string& t) { return hs->scan(t); });
}

}  // namespace

// Found: the text of 1 MiB, and 16 MiB to show that the rest is never read. Missed: small to
// multi-MB texts.
void register_chains()
{
    using benchmark::RegisterBenchmark;
    const std::int64_t mib = std::int64_t{1} << 20;
    const std::vector<std::pair<bool, std::vector<std::int64_t>>> rows = {
        {false, {mib, 16 * mib}}, {true, {64 << 10, mib, 16 * mib}}};
    for (const auto& [missed, sizes] : rows) {
        const std::string kind = missed ? "missed" : "found";
        for (const std::int64_t bytes : sizes) {
            for (const std::int64_t run : {kHyperscanRun, std::int64_t{100000}})
                RegisterBenchmark(
                    ("chains/acism/" + kind).c_str(),
                    [missed = missed](benchmark::State& s) { acism_chains(s, missed); })
                    ->Args({run, bytes})
                    ->Unit(benchmark::kMillisecond);
            RegisterBenchmark(
                ("chains/hyperscan/" + kind).c_str(),
                [missed = missed](benchmark::State& s) { hyperscan_chains(s, missed); })
                ->Args({kHyperscanRun, bytes})
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace pattern_bench
