// islist_nif calls per second in a real erl and set_nif words per second, beside the same
// list probed in C++ and a plain Bloom filter of the same size and hash count (the floor),
// for lists of 10^6 100-byte URLs over 1, 10 and 100 categories; then the measured
// false-positive rate against the expected one; then one category of capacity 10 given 10^4
// to 10^6 words in one set, which max_overflow_levels keeps to 4096 overflow levels, with the
// queries of that category, beside the list without the bound and the plain filters.
#include "bench/bloomset/plain_bloom.h"
#include "bench/common/erl_eval.h"
#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_sizing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t word_count = 1000000;
constexpr int query_count = 4096;
constexpr int nif_rounds = 100;

// The same 100-byte URL as bloomset_nif_bench.erl makes.
std::string url(uint64_t i)
{
    std::string u = "http://host-" + std::to_string(i) + ".example/";
    u.resize(100, 'p');
    return u;
}

uint64_t per_category(int categories) { return (word_count + categories - 1) / categories; }

// Half of the queries are stored words, half are not (as on the Erlang side).
std::vector<std::string> const& queries()
{
    static std::vector<std::string> const q = [] {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < query_count; ++i)
            out.push_back(url(i % 2 == 0 ? (i * 7919) % word_count : word_count + i));
        return out;
    }();
    return q;
}

struct filled {
    fbl_t list;
    std::vector<plain_bloom> plain;
};

void fill(filled& f, int categories)
{
    f.list.create(std::vector<uint64_t>(categories, per_category(categories)));
    size_t const bytes = bloomset::level_bytes(per_category(categories));
    for (int c = 0; c < categories; ++c)
        f.plain.emplace_back(bytes, bloomset_dict_bloom_field_t::default_hash_count);
    std::vector<std::vector<std::string>> batches(categories);
    for (uint64_t i = 0; i < word_count; ++i)
        batches[i % categories].push_back(url(i));
    for (int c = 0; c < categories; ++c) {
        f.list.set(c, batches[c]);
        for (auto const& w : batches[c])
            f.plain[c].add(get_hash(w));
    }
}

filled const& list_with(int categories)
{
    static std::map<int, std::unique_ptr<filled>> cache;
    auto& slot = cache[categories];
    if (!slot) {
        slot.reset(new filled);
        fill(*slot, categories);
    }
    return *slot;
}

// Each iteration hashes the next query and tests it against every filter.
void probe_plain_filters(benchmark::State& state, std::vector<plain_bloom> const& plain,
                         std::vector<std::string> const& q)
{
    size_t i = 0;
    for (auto _ : state) {
        uint64_t const hash = get_hash(q[i++ % q.size()]);
        int matches = 0;
        for (auto const& filter : plain)
            matches += filter.test(hash);
        benchmark::DoNotOptimize(matches);
    }
}

void BM_floor_probe(benchmark::State& state)
{
    probe_plain_filters(state, list_with(static_cast<int>(state.range(0))).plain, queries());
    state.SetItemsProcessed(state.iterations());
}

void BM_list_ismatch(benchmark::State& state)
{
    auto const& list = list_with(static_cast<int>(state.range(0))).list;
    auto const& q = queries();
    size_t i = 0;
    for (auto _ : state) {
        std::vector<uint64_t> cats;
        auto const& u = q[i++ % q.size()];
        benchmark::DoNotOptimize(list.ismatch(cats, u.data(), u.size()));
    }
    state.SetItemsProcessed(state.iterations());
}

// Adding 10^6 words: the list (check, then store) beside the plain filters (store only).
void BM_floor_insert(benchmark::State& state)
{
    int const categories = static_cast<int>(state.range(0));
    std::vector<std::string> words;
    for (uint64_t i = 0; i < word_count; ++i)
        words.push_back(url(i));
    for (auto _ : state) {
        std::vector<plain_bloom> plain(
            categories, plain_bloom(bloomset::level_bytes(per_category(categories)), 7));
        for (uint64_t i = 0; i < word_count; ++i)
            plain[i % categories].add(get_hash(words[i]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * word_count);
}

void BM_list_set(benchmark::State& state)
{
    int const categories = static_cast<int>(state.range(0));
    std::vector<std::vector<std::string>> batches(categories);
    for (uint64_t i = 0; i < word_count; ++i)
        batches[i % categories].push_back(url(i));
    for (auto _ : state) {
        fbl_t list;
        list.create(std::vector<uint64_t>(categories, per_category(categories)));
        for (int c = 0; c < categories; ++c)
            list.set(c, batches[c]);
    }
    state.SetItemsProcessed(state.iterations() * word_count);
}

std::map<std::string, double> run_erl(int categories)
{
    std::ostringstream call;
    call << "bloomset_nif_bench:run(\"" << BLOOMSET_NIF_PATH << "\", " << categories << ", "
         << word_count << ", " << query_count << ", " << nif_rounds << ")";
    return bench_common::erl_eval_values(ERL_EXECUTABLE, BLOOMSET_ERL_PATHS, call.str());
}

// One erl per run: the timings are taken inside the node around the NIF calls only.
void BM_islist_nif(benchmark::State& state)
{
    int const categories = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto v = run_erl(categories);
        if (v.count("islist_seconds") == 0 || v["islist_seconds"] <= 0) {
            state.SkipWithError("erl did not report its timings");
            break;
        }
        double const calls = v["islist_calls"];
        state.SetIterationTime(v["islist_seconds"] / calls);
        state.counters["calls_per_s"] = calls / v["islist_seconds"];
        state.counters["ns_per_call"] = v["islist_seconds"] * 1e9 / calls;
        state.counters["set_nif_words_per_s"] = word_count / v["set_seconds"];
        state.counters["matched"] = v["matches"] / calls;
        // What walking the URL list alone costs in Erlang, which no NIF reading it can beat.
        state.counters["list_walk_ns"] = v["walk_seconds"] * 1e9 / calls;
    }
}

// Non-member URLs against every level: the share of level probes that answer yes, beside the
// rate each level's fill predicts, (1 - e^(-k n / m))^k.
void BM_false_positive_rate(benchmark::State& state)
{
    int const categories = static_cast<int>(state.range(0));
    auto const& list = list_with(categories).list;
    uint64_t const probes = 1000000;
    uint64_t false_hits = 0;
    for (auto _ : state) {
        false_hits = 0;
        for (uint64_t i = 0; i < probes; ++i) {
            std::vector<uint64_t> cats;
            list.ismatch(cats, url(2 * word_count + i));
            false_hits += cats.size();
        }
    }
    double expected = 0;
    list.for_each_base_level([&](bloomset_dict_bloom_field_t const& level) {
        expected += level.false_positive_rate() / categories;
        return true;
    });
    state.counters["measured_fp_rate"] = double(false_hits) / (double(probes) * categories);
    state.counters["expected_fp_rate"] = expected;
}

// The same comparison on one level filled far beyond its size, where false positives are
// frequent enough to count.
void BM_false_positive_rate_dense(benchmark::State& state)
{
    uint64_t const words = static_cast<uint64_t>(state.range(0));
    bloomset_dict_bloom_field_t level(0, 9472);
    for (uint64_t i = 0; i < words; ++i)
        level.insert(url(i));
    uint64_t const probes = 1000000;
    uint64_t false_hits = 0;
    for (auto _ : state) {
        false_hits = 0;
        for (uint64_t i = 0; i < probes; ++i)
            false_hits += level.is_contain(url(2 * word_count + i));
    }
    state.counters["measured_fp_rate"] = double(false_hits) / double(probes);
    state.counters["expected_fp_rate"] = level.false_positive_rate();
}

// One category of capacity 10 given many words in one set. Each word and each query probes
// every overflow level of the category, which the NIF library bounds with max_overflow_levels
// (fbl_t::default_overflow_levels); the rows "unbounded" are the list without that bound.
constexpr uint64_t small_capacity = 10;
constexpr int small_queries = 10000;

// The same short URL as bloomset_nif_bench.erl's small-category rows make.
std::string short_url(uint64_t i) { return "http://host-" + std::to_string(i) + ".example/"; }

std::vector<std::string> short_urls(uint64_t from, uint64_t count)
{
    std::vector<std::string> out;
    out.reserve(count);
    for (uint64_t i = from; i < from + count; ++i)
        out.push_back(short_url(i));
    return out;
}

fbl_t::bounds small_bounds(bool bounded)
{
    fbl_t::bounds limits;
    if (bounded)
        limits.overflow_levels = fbl_t::default_overflow_levels;
    return limits;
}

// Args: words, bounded (1) or not (0). The time is that of the one set, hashing included.
void BM_small_category_set(benchmark::State& state)
{
    uint64_t const words = static_cast<uint64_t>(state.range(0));
    fbl_t::bounds const limits = small_bounds(state.range(1) != 0);
    auto const urls = short_urls(0, words);
    for (auto _ : state) {
        fbl_t list;
        list.create({small_capacity});
        bool const ok = list.set(0, urls, limits);
        state.PauseTiming();
        state.counters["answer_ok"] = ok;
        state.counters["overflow_levels"] = static_cast<double>(list.overflow_count(0));
        state.counters["level_probes"] = static_cast<double>(list.level_probes());
        state.ResumeTiming();
    }
}

fbl_t const& small_category(uint64_t words, bool bounded)
{
    static std::map<std::pair<uint64_t, bool>, std::unique_ptr<fbl_t>> cache;
    auto& slot = cache[{words, bounded}];
    if (!slot) {
        slot.reset(new fbl_t);
        slot->create({small_capacity});
        slot->set(0, short_urls(0, words), small_bounds(bounded));
    }
    return *slot;
}

// Queries of URLs the category was not given.
void BM_small_category_query(benchmark::State& state)
{
    uint64_t const words = static_cast<uint64_t>(state.range(0));
    fbl_t const& list = small_category(words, state.range(1) != 0);
    auto const q = short_urls(words, small_queries);
    size_t i = 0;
    uint64_t matched = 0;
    for (auto _ : state) {
        std::vector<uint64_t> cats;
        auto const& u = q[i++ % q.size()];
        list.ismatch(cats, u.data(), u.size());
        matched += cats.size();
    }
    state.counters["levels"] = static_cast<double>(1 + list.overflow_count(0));
    state.counters["matched_levels"] = double(matched) / double(state.iterations());
}

// The floor of those queries: as many plain filters of the same size, ten words each.
void BM_floor_small_category_query(benchmark::State& state)
{
    uint64_t const words = static_cast<uint64_t>(state.range(0));
    size_t const filters = 1 + small_category(words, true).overflow_count(0);
    std::vector<plain_bloom> plain(filters, plain_bloom(bloomset::level_bytes(small_capacity), 7));
    for (uint64_t i = 0; i < filters * small_capacity; ++i)
        plain[i / small_capacity].add(get_hash(short_url(i)));
    probe_plain_filters(state, plain, short_urls(words, small_queries));
    state.counters["levels"] = static_cast<double>(filters);
}

// The same through a real erl: one set_nif call of all the words (its answer: ok, or badarg at
// the bound), then islist_nif calls of URLs the category was not given.
void BM_small_category_nif(benchmark::State& state)
{
    uint64_t const words = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        std::ostringstream call;
        call << "bloomset_nif_bench:small_category(\"" << BLOOMSET_NIF_PATH << "\", "
             << small_capacity << ", " << words << ", " << small_queries << ")";
        auto v = bench_common::erl_eval_values(ERL_EXECUTABLE, BLOOMSET_ERL_PATHS, call.str());
        if (v.count("set_seconds") == 0 || v["islist_calls"] <= 0) {
            state.SkipWithError("erl did not report its timings");
            break;
        }
        state.SetIterationTime(v["set_seconds"]);
        state.counters["set_nif_ok"] = v["set_ok"];
        state.counters["islist_nif_us"] = v["islist_seconds"] * 1e6 / v["islist_calls"];
        state.counters["matched"] = v["matches"] / v["islist_calls"];
    }
}

BENCHMARK(BM_floor_probe)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_list_ismatch)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_islist_nif)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);
BENCHMARK(BM_floor_insert)->Arg(1)->Arg(10)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_set)->Arg(1)->Arg(10)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_false_positive_rate)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_false_positive_rate_dense)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// 10^4 to 10^6 words with the bound, and without it up to 10^5 (10^6 took about a minute).
void small_category_args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"words", "bounded"});
    for (int64_t words : {10000, 100000, 1000000})
        b->Args({words, 1});
    for (int64_t words : {10000, 100000})
        b->Args({words, 0});
}

BENCHMARK(BM_small_category_set)
    ->Apply(small_category_args)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_small_category_query)->Apply(small_category_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_floor_small_category_query)
    ->ArgName("words")
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_small_category_nif)
    ->ArgName("words")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
