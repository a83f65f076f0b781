// Heads per second: our start-line framing and parsing beside http_parser on the same request
// lines.
#include "drivers/envelope/EnvelopeErl.h"

#include <benchmark/benchmark.h>
#include <http_parser.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& requestLines()
{
    // Each entry is a complete request line ending in CR LF, with no header fields after it.
    static const std::vector<std::string> lines = {
        "GET /index.html HTTP/1.1\r\n",
        "GET http://www.example.com:8080/path/to/resource?query=1&other=two HTTP/1.1\r\n",
        "POST /api/v1/items/12345/comments HTTP/1.1\r\n",
        "CONNECT secure.example.org:443 HTTP/1.1\r\n",
        "OPTIONS * HTTP/1.0\r\n",
        "GET https://cdn.example.net/static/js/app.0123456789abcdef.min.js HTTP/1.1\r\n",
    };
    return lines;
}

// Adds the method length and the URI's s1_len to the int behind arg, so the parse cannot be
// optimised away; 1 is returned as the other request-side callbacks return.
int onRequest(void* arg, const char*, const http_atom*, const char*, int methodLen,
              const PacketHttpURI* uri, int, int)
{
    *static_cast<int*>(arg) += methodLen + uri->s1_len;
    return 1;
}
// The only callback returning -1; no line in the list is a response.
int onResponse(void*, const char*, int, int, int, const char*, int) { return -1; }
int onEoh(void*) { return 1; }
int onHeader(void*, const http_atom*, const char*, int, const char*, int) { return 1; }
int onError(void*, const char*, int) { return 1; }
int onSsl(void*, unsigned, unsigned, unsigned, const char*, int, const char*, int) { return 1; }
const PacketCallbacks kCallbacks = {onResponse, onRequest, onEoh, onHeader, onError, onSsl};

void BM_PacketParser(benchmark::State& state)
{
    // Set-up runs once per benchmark call, outside the timed loop.
    packet_parser_init();
    const auto& lines = requestLines();
    int sink = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            // Each line starts from a fresh parse state, since it is an independent request.
            int parseState = 0;
            // The length found by framing is what the parser is given, so framing and parsing are
            // timed together.
            int len = packet_get_length(PACKET_HTTP, line.data(),
                                        static_cast<unsigned>(line.size()), 0, 0, &parseState);
            packet_parse_http(line.data(), len, &parseState, &kCallbacks, &sink);
        }
    }
    benchmark::DoNotOptimize(sink);
    // One item is one head: six lines per iteration.
    state.SetItemsProcessed(state.iterations() * lines.size());
}

// Adds the URL length to the sink; returning 0 lets http_parser go on.
int onUrl(http_parser* p, const char*, size_t len)
{
    *static_cast<int*>(p->data) += static_cast<int>(len);
    return 0;
}

void BM_HttpParser(benchmark::State& state)
{
    const auto& lines = requestLines();
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_url = onUrl;
    int sink = 0;
    http_parser parser;
    for (auto _ : state) {
        for (const auto& line : lines) {
            // Reset for every line, because each line begins a new request.
            http_parser_init(&parser, HTTP_REQUEST);
            parser.data = &sink;
            // Only the start line is fed, so on_url is the one callback that can fire.
            http_parser_execute(&parser, &settings, line.data(), line.size());
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * lines.size());
}

BENCHMARK(BM_PacketParser);
BENCHMARK(BM_HttpParser);

}  // namespace
