// plaintext_drv beside its peers, on the same files, in one run:
//   the HTML converter in process beside libxml2's HTML parser and Gumbo (parse plus text walk),
//     on every HTML page of python3.11-doc;
//   "html_to_text" through a real node beside html2text, w3m -dump and lynx -dump, on every
//     tenth page (the tools start once per file, as they are used);
//   "rtf_to_text" through the node beside unrtf --text and catdoc, on RTF of 100 KB to 20 MB
//     made from the pages' text;
//   charset::detect beside libuchardet called directly, and "to_utf8" through the node beside
//     glibc's iconv tool, on the Russian and Japanese manual pages in cp1251, koi8-r, Shift_JIS.
// Rates are input bytes per second; "faults" counts minor page faults per iteration (of this
// process, of the node, or of the tools' processes). A node row ends when the reply has reached
// the Erlang process that made the request (it is not decoded there: a text over 64 KiB is a
// list term, whose decoding is the caller's cost); a tool row when the tool has written its text
// to /dev/null and ended. A tool run over 300 s on one file is stopped and its row says so. A
// table of ratios against the goals ends the run.
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "bench/common/ExternalTool.h"
#include "bench/common/PageFaults.h"
#include "bench/common/ScratchFiles.h"
#include "bench/plaintext/Corpus.h"
#include "bench/plaintext/HtmlPeers.h"
#include "bench/plaintext/NodeClient.h"
#include "charset/CharsetConverter.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/tests/plaintext_test_util.h"

namespace plaintext_bench {
namespace {

// A tool run that takes longer than this on one file is stopped, and its row reports it.
const int kToolSeconds = 300;

std::string failedUnless(bool ok) { return ok ? std::string() : "failed"; }

using bench_common::minorFaults;

// Runs `body` once per iteration over `documents`, counting their bytes and the faults that
// `faults` reports. A document that `body` answers an error text for ends the row with it.
typedef std::function<std::string(const Document&)> Body;

void timeDocuments(benchmark::State& state, const std::vector<Document>& documents,
                   const Body& body, const std::function<long()>& faults)
{
    const long before = faults();
    for (auto _ : state) {
        for (const Document& d : documents) {
            const std::string error = body(d);
            if (!error.empty()) {
                state.SkipWithError((error + " on " + d.label).c_str());
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(documents)));
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults() - before),
                                                  benchmark::Counter::kAvgIterations);
}

benchmark::internal::Benchmark* add(const std::string& name, const std::vector<Document>& documents,
                                    Body body, std::function<long()> faults)
{
    if (documents.empty())
        return nullptr;
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [&documents, body, faults](benchmark::State& state) {
                                            timeDocuments(state, documents, body, faults);
                                        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

const std::function<long()> kSelfFaults = [] { return minorFaults(RUSAGE_SELF); };
const std::function<long()> kToolFaults = [] { return minorFaults(RUSAGE_CHILDREN); };

// A tool run once per file; a tool that is not installed skips its rows.
void addTool(const std::string& name, const std::vector<Document>& documents,
             std::function<std::vector<std::string>(const Document&)> argv)
{
    if (!bench_common::toolAvailable(argv(Document{}).front())) {
        std::fprintf(stderr, "%s: tool not installed, not measured\n", name.c_str());
        return;
    }
    // Exit codes are not looked at: some of the tools end with 1 after a warning.
    add(
        name, documents,
        [argv](const Document& d) {
            const bool timedOut = bench_common::runToNullWithin(argv(d), kToolSeconds) ==
                                  bench_common::ToolRun::TimedOut;
            return timedOut ? "over " + std::to_string(kToolSeconds) + " s" : std::string();
        },
        kToolFaults);
}

void registerHtml(const Corpus& corpus, NodeClient& node, const std::vector<std::u16string>& wide)
{
    const std::vector<Document>& pages = corpus.pages;
    benchmark::RegisterBenchmark(
        "html_in_process/CHTMLToText_ProcessV2",
        [&pages, &wide](benchmark::State& state) {
            const long before = kSelfFaults();
            for (auto _ : state)
                for (const std::u16string& page : wide)
                    benchmark::DoNotOptimize(CHTMLToText().ProcessV2(page));
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(pages)));
            state.counters["faults"] = benchmark::Counter(
                static_cast<double>(kSelfFaults() - before), benchmark::Counter::kAvgIterations);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    auto commands = boost::make_shared<PlaintextInterface>();
    add(
        "html_in_process/html_to_text_bytes_to_utf8", pages,
        [commands](const Document& d) {
            return failedUnless(!commands->htmlToText(d.bytes, "", "").empty());
        },
        kSelfFaults);
    add(
        "html_in_process/libxml2_parse_and_text", pages,
        [](const Document& d) { return failedUnless(!libxml2Text(d.bytes).empty()); }, kSelfFaults);
    add(
        "html_in_process/gumbo_parse_and_text", pages,
        [](const Document& d) { return failedUnless(!gumboText(d.bytes).empty()); }, kSelfFaults);

    const std::vector<Document>& sample = corpus.pageSample;
    add(
        "html_tools/node_html_to_text", sample,
        [&node](const Document& d) {
            return failedUnless(node.call("html_to_text", d.bytes, "", ""));
        },
        [&node] { return node.minorFaults(); });
    addTool("html_tools/html2text", sample, [](const Document& d) {
        return std::vector<std::string>{"html2text", d.path};
    });
    addTool("html_tools/w3m_dump", sample, [](const Document& d) {
        return std::vector<std::string>{"w3m", "-dump", d.path};
    });
    addTool("html_tools/lynx_dump", sample, [](const Document& d) {
        return std::vector<std::string>{"lynx", "-dump", d.path};
    });
}

void registerRtf(const Corpus& corpus, NodeClient& node)
{
    for (const Document& d : corpus.rtf) {
        // One document per row; the vector lives as long as the registered benchmarks.
        static std::vector<std::unique_ptr<std::vector<Document>>> rows;
        rows.push_back(std::make_unique<std::vector<Document>>(1, d));
        const std::vector<Document>& one = *rows.back();
        add(
            "rtf/node_rtf_to_text/" + d.label, one,
            [&node](const Document& doc) {
                return failedUnless(node.call("rtf_to_text", doc.bytes, "", ""));
            },
            [&node] { return node.minorFaults(); });
        addTool("rtf/unrtf_text/" + d.label, one, [](const Document& doc) {
            return std::vector<std::string>{"unrtf", "--text", doc.path};
        });
        addTool("rtf/catdoc/" + d.label, one, [](const Document& doc) {
            return std::vector<std::string>{"catdoc", doc.path};
        });
    }
}

void registerCharsets(const Corpus& corpus, NodeClient& node)
{
    const std::vector<Document>& pages = corpus.manPages;
    auto ours = [](const Document& d) {
        benchmark::DoNotOptimize(charset::detect(d.bytes));
        return std::string();
    };
    auto direct = [](const Document& d) {
        benchmark::DoNotOptimize(plaintext_test::uchardetDirect(d.bytes));
        return std::string();
    };
    // The two differ by a few percent at most: several seconds each keep the noise below that.
    for (auto* row : {add("detect/charset_detect", pages, ours, kSelfFaults),
                      add("detect/uchardet_direct", pages, direct, kSelfFaults)})
        if (row)
            row->MinTime(5.0);
    add(
        "to_utf8/node_to_utf8", pages,
        [&node](const Document& d) {
            return failedUnless(node.call("to_utf8", d.bytes, d.charset, ""));
        },
        [&node] { return node.minorFaults(); });
    addTool("to_utf8/iconv_tool", pages, [](const Document& d) {
        return std::vector<std::string>{"iconv", "-f", d.charset, "-t", "UTF-8", d.path};
    });
}

// Keeps every row's byte rate for the table of ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto found = run.counters.find("bytes_per_second");
            if (run.error_occurred || found == run.counters.end())
                continue;
            // The row's own name, without the "/real_time" and "/min_time:" parts.
            const std::string name = run.run_name.function_name;
            m_rates[name] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double rate(const std::string& name) const
    {
        auto found = m_rates.find(name);
        return found == m_rates.end() ? 0.0 : found->second;
    }

    // The fastest of the named rows, with its name.
    std::pair<std::string, double> fastest(const std::vector<std::string>& names) const
    {
        std::pair<std::string, double> best{"(none measured)", 0.0};
        for (const std::string& name : names)
            if (rate(name) > best.second)
                best = {name, rate(name)};
        return best;
    }

private:
    std::map<std::string, double> m_rates;
};

void printRatio(const char* what, double ours, const std::pair<std::string, double>& peer,
                double goal)
{
    if (ours <= 0 || peer.second <= 0) {
        std::printf("%-58s not measured\n", what);
        return;
    }
    const double ratio = ours / peer.second;
    std::printf("%-58s %8.2fx vs %-34s goal %.2fx: %s\n", what, ratio, peer.first.c_str(), goal,
                ratio >= goal ? "met" : "NOT met");
}

void printSummary(const RateReporter& r, const Corpus& corpus)
{
    std::printf("\nratios (our rate / peer rate; MB/s of input)\n");
    const auto parsers = r.fastest(
        {"html_in_process/libxml2_parse_and_text", "html_in_process/gumbo_parse_and_text"});
    printRatio("CHTMLToText::ProcessV2 vs the faster parser",
               r.rate("html_in_process/CHTMLToText_ProcessV2"), parsers, 3.0);
    printRatio("html_to_text in process (bytes to UTF-8) vs the faster parser",
               r.rate("html_in_process/html_to_text_bytes_to_utf8"), parsers, 3.0);
    printRatio(
        "html_to_text through the node vs the fastest tool", r.rate("html_tools/node_html_to_text"),
        r.fastest({"html_tools/html2text", "html_tools/w3m_dump", "html_tools/lynx_dump"}), 1.0);
    for (const Document& d : corpus.rtf)
        printRatio(("rtf_to_text through the node vs the fastest tool, " + d.label).c_str(),
                   r.rate("rtf/node_rtf_to_text/" + d.label),
                   r.fastest({"rtf/unrtf_text/" + d.label, "rtf/catdoc/" + d.label}), 1.0);
    printRatio("charset::detect vs libuchardet directly", r.rate("detect/charset_detect"),
               {"detect/uchardet_direct", r.rate("detect/uchardet_direct")}, 0.9);
    printRatio("to_utf8 through the node vs iconv", r.rate("to_utf8/node_to_utf8"),
               {"to_utf8/iconv_tool", r.rate("to_utf8/iconv_tool")}, 1.0);
}

}  // namespace
}  // namespace plaintext_bench

int main(int argc, char** argv)
{
    using namespace plaintext_bench;
    benchmark::Initialize(&argc, argv);
    bench_common::TempDir dir("plaintext_bench");
    const Corpus corpus = prepareCorpus(dir.path());
    // Tools that write files of their own (unrtf writes the pictures it finds) write them there.
    if (chdir(dir.path().c_str()) != 0)
        std::perror("chdir");
    std::vector<std::u16string> wide;
    for (const Document& page : corpus.pages)
        wide.push_back(charset::toWString(page.bytes, "UTF-8"));
    std::fprintf(
        stderr,
        "corpus: %zu pages (%zu MB), %zu sampled, %zu RTF files, %zu manual pages (%zu MB)\n",
        corpus.pages.size(), totalBytes(corpus.pages) >> 20, corpus.pageSample.size(),
        corpus.rtf.size(), corpus.manPages.size(), totalBytes(corpus.manPages) >> 20);
    NodeClient node(PLAINTEXT_RELAY_SCRIPT, PLAINTEXT_DRIVER_DIR);
    registerHtml(corpus, node, wide);
    registerRtf(corpus, node);
    registerCharsets(corpus, node);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter, corpus);
    benchmark::Shutdown();
    return 0;
}
