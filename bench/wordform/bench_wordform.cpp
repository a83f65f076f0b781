// wordform_nif's hot path measured beside its peers in one run:
// - process_text_nif MB/s through a real node beside the same scan in process: 1 and 16 MiB of
//   HTML-like text for 1, 10 and 100 categories of 10,000 words and phrases, and Japanese UTF-8
//   with splitting on;
// - the scan with one category beside ICU's word BreakIterator with one absl::flat_hash_set
//   lookup per word (and the bare iterator), on the same texts;
// - level probes (misses and hits) beside flat_hash_set and the plain Bloom filter of
//   bench/bloomset;
// - dictionary file load time and peak resident memory for 1, 10 and 50 levels;
// - with WORDFORM_BASELINE_NIF set (baseline_pair.sh), process_text_nif beside an earlier
//   revision's build, node for node (node_pair.cpp).
#include "bench/bloomset/plain_bloom.h"
#include "bench/common/PageFaults.h"
#include "bench/common/PeakRss.h"
#include "bench/wordform/corpus.h"
#include "bench/wordform/node_runs.h"
#include "nif/wordform/src/dict_build.h"
#include "nif/wordform/src/dict_file.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/dict_terms.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/lemmacore.h"
#include "nif/wordform/src/text_utils.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace wordform;
namespace wb = wordform_bench;
using wb::file_of;
using wb::html;
using wb::japanese;
using wb::text_kind;
using wb::text_of;

constexpr int32_t unreached =
    1 << 30;  // thresholds no text reaches: every scan reads the whole text

std::shared_ptr<const dict_t> category_dict(int c)
{
    static std::map<int, std::shared_ptr<const dict_t>> cache;
    auto& slot = cache[c];
    if (!slot) {
        dict_build build(unreached, UINT64_MAX);
        for (const auto& w : wb::category_words(c))
            build.add(w.first.data(), w.first.size(), w.second);
        if (c == 0)
            for (const std::string& w : wb::japanese_words())
                build.add(("!" + w).data(), w.size() + 1, 1);
        work_budget unlimited = work_budget::unlimited();
        build.step(unlimited);
        slot = build.take();
    }
    return slot;
}

guid_t guid_of(int c)
{
    guid_t g;
    g.Data1 = uint32_t(c);
    return g;
}

// What process_text_nif does in process: the scan, the matched GUIDs and Words as UTF-8.
size_t scan_once(const std::string& text, const std::vector<std::shared_ptr<const dict_t>>& dicts,
                 bool jp)
{
    CProcCategories cats;
    for (size_t c = 0; c < dicts.size(); ++c)
        cats.categories.emplace_back(guid_of(int(c)), dicts[c], unreached);
    ProcContext ctx(jp ? "utf-8" : "", jp);
    lemmacore_process(cats, text.data(), text.size(), ctx);
    std::vector<guid_t> matched;
    cats.get_matched(matched);
    size_t words = 0;
    hit_text::reverse_utf8 back(ctx.matched);
    for (uint8_t byte; back.next(byte);)
        ++words;
    return words + matched.size();
}

void BM_scan_in_process(benchmark::State& state)
{
    const text_kind kind = text_kind(state.range(0));
    const std::string& text = text_of(kind, size_t(state.range(1)));
    std::vector<std::shared_ptr<const dict_t>> dicts;
    for (int c = 0; c < state.range(2); ++c)
        dicts.push_back(category_dict(c));
    long faults = 0;
    size_t words = 0;
    for (auto _ : state) {
        const long before = bench_common::minorFaults();
        words = scan_once(text, dicts, kind == japanese);
        faults += bench_common::minorFaults() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["faults_per_scan"] = double(faults) / double(state.iterations());
    state.counters["words_bytes"] = double(words);
}

// One erl per run; the timings are taken inside the node around the NIF calls only.
void BM_scan_node(benchmark::State& state)
{
    const text_kind kind = text_kind(state.range(0));
    const size_t mib = size_t(state.range(1));
    const std::string& text = text_of(kind, mib);
    const std::string& file = wb::text_file_of(kind, mib);
    const int rounds = wb::rounds_for(mib);
    for (auto _ : state) {
        auto v =
            wb::run_node(WORDFORM_NIF_PATH, file, int(state.range(2)), rounds, kind == japanese);
        if (v["scan_seconds"] <= 0 || v["bytes"] != double(text.size())) {
            state.SkipWithError("erl did not report its timings");
            break;
        }
        state.SetIterationTime(v["scan_seconds"] / rounds);
        state.counters["cpu_ms"] = v["cpu_seconds"] * 1e3 / rounds;
        state.counters["words_bytes"] = v["words_bytes"];
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

uint64_t fnv_bytes(const char* p, size_t n)
{
    uint64_t h = fnv_basis;
    for (size_t i = 0; i < n; ++i)
        h = fnv_step(h, static_cast<unsigned char>(p[i]));
    return h;
}

// The peer: ICU's word iterator for the Japanese locale over the UTF-8 text (no conversion), and
// for each word segment one lookup of its hash in a set of the first category's words.
class icu_peer {
public:
    icu_peer()
    {
        UErrorCode err = U_ZERO_ERROR;
        m_iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale::getJapan(), err));
        auto add = [this](const std::string& w) { m_words.insert(fnv_bytes(w.data(), w.size())); };
        for (const auto& w : wb::category_words(0)) {
            std::vector<std::u16string> tokens;
            tolowerlist(tokens, convertutf8(w.first.data(), w.first.size()), false);
            for (const auto& t : tokens)
                add(wstrtoutf8(t));
        }
        for (const std::string& w : wb::japanese_words())
            add(w);
    }

    size_t scan(const std::string& text, bool lookup)
    {
        UErrorCode err = U_ZERO_ERROR;
        UText ut = UTEXT_INITIALIZER;
        utext_openUTF8(&ut, text.data(), int64_t(text.size()), &err);
        m_iterator->setText(&ut, err);
        size_t found = 0;
        for (int32_t start = m_iterator->first(), end;
             (end = m_iterator->next()) != icu::BreakIterator::DONE; start = end) {
            if (m_iterator->getRuleStatus() == UBRK_WORD_NONE)
                continue;
            found +=
                lookup ? m_words.contains(fnv_bytes(text.data() + start, size_t(end - start))) : 1;
        }
        utext_close(&ut);
        return found;
    }

private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
    absl::flat_hash_set<uint64_t> m_words;
};

void BM_peer_icu_words(benchmark::State& state)
{
    const std::string& text = text_of(text_kind(state.range(0)), size_t(state.range(1)));
    const bool lookup = state.range(2) != 0;
    icu_peer peer;
    size_t found = 0;
    long faults = 0;
    for (auto _ : state) {
        const long before = bench_common::minorFaults();
        found = peer.scan(text, lookup);
        faults += bench_common::minorFaults() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    state.counters["faults_per_scan"] = double(faults) / double(state.iterations());
    state.counters["found"] = double(found);
}

// Level probes: one 6,553,500-byte level with 10,000 words beside a flat_hash_set of the same
// hashes and a plain Bloom filter of the same size and hash count.
struct probe_fixture {
    explicit probe_fixture(int hcount)
        : level(1, dict_build::weighted_level_bytes),
          plain(dict_build::weighted_level_bytes, hcount)
    {
        level.hcount = hcount;
        std::mt19937_64 random(3);
        for (int i = 0; i < 10000; ++i) {
            const uint64_t h = random();
            level.insert_hash(h);
            plain.add(h);
            set.insert(h);
            hits.push_back(h);
        }
        for (int i = 0; i < 4096; ++i)
            misses.push_back(random());
    }
    dict_bloom_field_t level;
    plain_bloom plain;
    absl::flat_hash_set<uint64_t> set;
    std::vector<uint64_t> hits, misses;
};

probe_fixture& probes(int hcount)
{
    static std::map<int, std::unique_ptr<probe_fixture>> cache;
    auto& slot = cache[hcount];
    if (!slot)
        slot.reset(new probe_fixture(hcount));
    return *slot;
}

template <class Probe>
void probe_loop(benchmark::State& state, Probe probe)
{
    probe_fixture& f = probes(int(state.range(0)));
    const std::vector<uint64_t>& hashes = state.range(1) ? f.hits : f.misses;
    size_t i = 0, found = 0;
    for (auto _ : state)
        found += probe(f, hashes[i++ % hashes.size()]);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_probe_level(benchmark::State& state)
{
    probe_loop(state, [](probe_fixture& f, uint64_t h) { return f.level.is_contain(h); });
}
void BM_probe_flat_hash_set(benchmark::State& state)
{
    probe_loop(state, [](probe_fixture& f, uint64_t h) { return f.set.contains(h); });
}
void BM_probe_plain_bloom(benchmark::State& state)
{
    probe_loop(state, [](probe_fixture& f, uint64_t h) { return f.plain.test(h); });
}

// A dictionary file of `levels` levels of 6,553,500 bytes, read and loaded as the library does.
const std::string& dict_file_of(int levels)
{
    static std::map<int, std::string> cache;
    std::string& path = cache[levels];
    if (path.empty()) {
        dict_t d;
        d.tresh_hold = {unreached};
        std::mt19937_64 random(9);
        for (int l = 0; l < levels; ++l) {
            d.lvl.emplace_back(l + 1, dict_build::weighted_level_bytes);
            for (int i = 0; i < 10000; ++i)
                d.lvl.back().insert_hash(random());
        }
        const std::vector<unsigned char> bytes = dict_bytes(d);
        path = file_of("dict_" + std::to_string(levels), std::string(bytes.begin(), bytes.end()));
    }
    return path;
}

void BM_load_dictionary_file(benchmark::State& state)
{
    const std::string& path = dict_file_of(int(state.range(0)));
    size_t peak = 0, file_bytes = 0;
    for (auto _ : state) {
        double seconds = 0;
        peak = bench_common::peakResidentGrowth([&] {
            const auto start = std::chrono::steady_clock::now();
            dict_file file;
            file.open(path, UINT32_MAX);
            file_bytes = file.size();
            dict_load job(file.size());
            work_budget unlimited = work_budget::unlimited();
            if (job.step(file, unlimited) != dict_load::state::done)
                state.SkipWithError("not loaded");
            std::shared_ptr<dict_t> loaded = job.take();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file_bytes));
    state.counters["file_MB"] = double(file_bytes) / 1e6;
    state.counters["peak_rss_MB"] = double(peak) / 1e6;
}

// Arguments: text kind (0 HTML-like, 1 Japanese), MiB, categories.
void scan_arguments(benchmark::internal::Benchmark* b)
{
    for (int mib : {1, 16})
        for (int categories : {1, 10, 100})
            b->Args({html, mib, categories});
    b->Args({japanese, 1, 1});
    b->Args({japanese, 16, 1});
}

BENCHMARK(BM_scan_in_process)->Apply(scan_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_node)
    ->Apply(scan_arguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: text kind, MiB, lookup (0: the bare iterator).
BENCHMARK(BM_peer_icu_words)
    ->Args({html, 1, 1})
    ->Args({html, 16, 1})
    ->Args({japanese, 1, 1})
    ->Args({japanese, 1, 0})
    ->Args({japanese, 16, 1})
    ->Args({japanese, 16, 0})
    ->Unit(benchmark::kMillisecond);
// Arguments: hash count (6 as loaded, 12 as built), hits (0: misses).
BENCHMARK(BM_probe_level)->Args({6, 0})->Args({12, 0})->Args({6, 1})->Args({12, 1});
BENCHMARK(BM_probe_flat_hash_set)->Args({6, 0})->Args({6, 1});
BENCHMARK(BM_probe_plain_bloom)->Args({6, 0})->Args({12, 0})->Args({6, 1})->Args({12, 1});
BENCHMARK(BM_load_dictionary_file)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
