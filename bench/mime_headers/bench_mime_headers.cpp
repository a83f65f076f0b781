// Header blocks per second: ours (CMimeHeader::load, which also reads every structured field's
// parameters and every address field) beside GMime on the same blocks. GMime gets each block
// as a message without body: g_mime_parser_construct_message reads the header list and parses
// Content-* and the address fields; the "values" run also asks every header for its decoded
// value, which is where GMime decodes encoded words (ours does so while loading).
//
// The blocks are the top-level header blocks of the Python email test messages in CR LF form
// (MIME_PEER_CORPUS names another folder), the messages without a blank line left out.
#include "mime/fields/MimeHeader.h"
#include "mime/tests/gmime_peer.h"
#include "mime/tests/peer_corpus.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Blocks {
    std::vector<std::string> texts;
    size_t bytes = 0;
};

const Blocks& headerBlocks()
{
    static const Blocks blocks = [] {
        Blocks out;
        for (const auto& message : mime_peer::loadCorpus()) {
            std::string text = mime_peer::toCrlf(message.bytes);
            size_t end = text.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            out.texts.push_back(text.substr(0, end + 4));
            out.bytes += end + 4;
        }
        return out;
    }();
    return blocks;
}

bool haveBlocks(benchmark::State& state)
{
    if (!headerBlocks().texts.empty())
        return true;
    state.SkipWithError(("no messages in " + mime_peer::corpusFolder()).c_str());
    return false;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * headerBlocks().texts.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * headerBlocks().bytes));
}

void BM_OurHeaderLoad(benchmark::State& state)
{
    if (!haveBlocks(state))
        return;
    for (auto _ : state) {
        for (const std::string& block : headerBlocks().texts) {
            CMimeHeader header;
            benchmark::DoNotOptimize(header.load(block.data(), static_cast<int>(block.size())));
        }
    }
    report(state);
}

void gmimeHeaders(benchmark::State& state, bool readValues)
{
    if (!haveBlocks(state))
        return;
    mime_peer::initGMime();
    for (auto _ : state) {
        for (const std::string& block : headerBlocks().texts) {
            mime_peer::GMimeParsed parsed(block.data(), block.size());
            if (parsed.message() == nullptr || !readValues)
                continue;
            GMimeHeaderList* headers =
                g_mime_object_get_header_list(GMIME_OBJECT(parsed.message()));
            for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
                benchmark::DoNotOptimize(
                    g_mime_header_get_value(g_mime_header_list_get_header_at(headers, i)));
        }
    }
    report(state);
}

void BM_GMimeHeaderParse(benchmark::State& state) { gmimeHeaders(state, false); }
void BM_GMimeHeaderParseAndValues(benchmark::State& state) { gmimeHeaders(state, true); }

BENCHMARK(BM_OurHeaderLoad);
BENCHMARK(BM_GMimeHeaderParse);
BENCHMARK(BM_GMimeHeaderParseAndValues);

}  // namespace

BENCHMARK_MAIN();
