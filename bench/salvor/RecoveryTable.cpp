/*
 * Runs every corpus file through salvageInflate with and without retry history and through
 * gzrecover, and prints one row per file and then grouped totals. Each file's correct bytes are
 * counted against its original text.
 */
#include "bench/salvor/RecoveryTable.h"

#include "bench/common/ExternalTool.h"
#include "bench/salvor/BenchCorpus.h"
#include "ports/salvor/Salvage.h"
#include "ports/salvor/tests/GzipFixtures.h"

#include <map>
#include <memory>

namespace salvor_bench {

using bench_common::runCapture;

namespace {

// The first three fields come from the correct-byte counter and the two out fields are raw output
// lengths, so a large out beside few correct bytes shows output that differs from the original.
struct Row {
    std::size_t ours = 0, oursNoHistory = 0, theirs = 0;  // correct bytes
    std::size_t oursOut = 0, theirsOut = 0;               // bytes answered
    bool exact = false;                                   // ours equals the original
    bool noticed = false;                                 // inflate reported the damage
};

// Copies the compressed bytes into a vector for salvageInflate, switches history for retries on or
// off, and fills report only when one is passed.
std::string salvage(const std::string& gz, bool history, salvor::SalvageReport* report = nullptr)
{
    salvor::SalvageLimits limits;
    limits.retryHistory = history;
    const std::vector<char> out =
        salvor::salvageInflate(std::vector<char>(gz.begin(), gz.end()), limits, report);
    return std::string(out.begin(), out.end());
}

// Salvages twice, once with history and a report and once without history, and captures
// gzrecover's output for the same path. noticed is set when the report records any retry or
// resync.
Row measure(const CorpusFile& f, const salvor_fixtures::CorrectByteCounter& counter)
{
    const std::string gz = readFile(f.path);
    salvor::SalvageReport report;
    const std::string ours = salvage(gz, true, &report);
    const std::string theirs = runCapture({"gzrecover", "-p", f.path});
    Row r;
    r.ours = counter.count(ours);
    r.oursNoHistory = counter.count(salvage(gz, false));
    r.theirs = counter.count(theirs);
    r.oursOut = ours.size();
    r.theirsOut = theirs.size();
    r.exact = ours == *f.original;
    r.noticed = report.retries + report.resyncs > 0;
    return r;
}

struct Totals {
    std::size_t ours = 0, oursNoHistory = 0, theirs = 0;
    void add(const Row& r)
    {
        ours += r.ours;
        oursNoHistory += r.oursNoHistory;
        theirs += r.theirs;
    }
};

// Gives 0 instead of dividing by zero: ratio(300, 200) is 1.5 and ratio(300, 0) is 0.
double ratio(std::size_t a, std::size_t b)
{
    return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b);
}

}  // namespace

void printRecoveryTable(const DamagedCorpus& corpus, std::FILE* out)
{
    // Keyed by the original's address, so every variant pointing at the same text shares one
    // counter, built the first time that text appears.
    std::map<const std::string*, std::unique_ptr<salvor_fixtures::CorrectByteCounter>> counters;
    Totals all, middle, noticed;
    std::size_t behind = 0, healthyNotExact = 0;
    std::fprintf(out, "\n%-28s %9s | %9s %9s %9s | %9s %9s\n", "file", "original", "ours",
                 "no-hist", "gzrecover", "ours-out", "gzr-out");
    for (const CorpusFile& f : corpus.files()) {
        auto& counter = counters[f.original];
        if (!counter)
            counter = std::make_unique<salvor_fixtures::CorrectByteCounter>(*f.original);
        const Row r = measure(f, *counter);
        std::fprintf(out, "%-28s %9zu | %9zu %9zu %9zu | %9zu %9zu%s\n", f.name.c_str(),
                     f.original->size(), r.ours, r.oursNoHistory, r.theirs, r.oursOut, r.theirsOut,
                     r.ours < r.theirs ? "  << behind" : "");
        all.add(r);
        // Truncated files stay out of this group, which keeps only damage inside the stream.
        if (f.damage == Damage::Flipped || f.damage == Damage::Hole)
            middle.add(r);
        if (r.noticed)
            noticed.add(r);
        behind += r.ours < r.theirs ? 1 : 0;
        // A healthy file counts here unless the salvaged output equals its original byte for byte.
        healthyNotExact += f.damage == Damage::None && !r.exact ? 1 : 0;
    }
    std::fprintf(out,
                 "\nall files:            ours %zu, without history %zu, gzrecover %zu (%.2fx)\n",
                 all.ours, all.oursNoHistory, all.theirs, ratio(all.ours, all.theirs));
    std::fprintf(
        out, "damaged in the middle: ours %zu, without history %zu, gzrecover %zu (%.2fx)\n",
        middle.ours, middle.oursNoHistory, middle.theirs, ratio(middle.ours, middle.theirs));
    std::fprintf(
        out, "damage inflate notices: ours %zu, without history %zu, gzrecover %zu (%.2fx)\n",
        noticed.ours, noticed.oursNoHistory, noticed.theirs, ratio(noticed.ours, noticed.theirs));
    std::fprintf(out, "history for retries adds %zu correct bytes (%.2fx of without)\n",
                 all.ours - all.oursNoHistory, ratio(all.ours, all.oursNoHistory));
    std::fprintf(
        out, "files where gzrecover recovers more: %zu; healthy files not answered exactly: %zu\n",
        behind, healthyNotExact);
}

}  // namespace salvor_bench
