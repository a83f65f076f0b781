// Message parsing and content decoding in process: GMime beside our MIME library with the
// driver's term writer, on the same bytes the node measurement uses (Python's email test
// messages, or their copies in the folder ENVELOPE_BENCH_PYTHON, and the generated large message
// named by ENVELOPE_BENCH_LARGE).
#include <gmime/gmime.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <string>
#include <vector>

#include "Common/codec/ipcparams.h"
#include "drivers/envelope/MimeTerms.h"
#include "mime/entity/MimeBody.h"

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string, not an
// error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> pythonMessages()
{
    std::vector<std::string> out;
    const char* folder = std::getenv("ENVELOPE_BENCH_PYTHON");
    // Without ENVELOPE_BENCH_PYTHON the default folder is used, and only files named msg_*.txt in
    // it are read.
    std::string pattern =
        std::string(folder ? folder : "/usr/lib/python3.11/test/test_email/data") + "/msg_*.txt";
    glob_t found;
    // When glob finds nothing or fails, the list stays empty and run() later skips the benchmark.
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            out.push_back(readFile(found.gl_pathv[i]));
    globfree(&found);
    return out;
}

std::vector<std::string> largeMessage()
{
    const char* path = std::getenv("ENVELOPE_BENCH_LARGE");
    // An unset ENVELOPE_BENCH_LARGE gives an empty list, so the large-message benchmarks report an
    // error instead of timing nothing.
    return path ? std::vector<std::string>{readFile(path)} : std::vector<std::string>{};
}

size_t totalBytes(const std::vector<std::string>& messages)
{
    size_t n = 0;
    for (const auto& m : messages)
        n += m.size();
    return n;
}

// Every leaf's content decoded by its transfer encoding into memory, as decode_message does.
void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer sink)
{
    // Multiparts and message parts are passed over; only leaf parts carry content to decode.
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == nullptr)
        return;
    // The decoded bytes go into a memory stream that is freed straight away; only its length
    // reaches the sink.
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    *static_cast<size_t*>(sink) += g_mime_stream_length(out);
    g_object_unref(out);
}

size_t gmimeDecode(const std::string& bytes)
{
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // Input that does not parse gives a null message, and the call then reports 0 decoded bytes.
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    size_t decoded = 0;
    if (message != nullptr) {
        g_mime_message_foreach(message, decodeLeaf, &decoded);
        // A message whose body is a single part rather than a multipart also has that body decoded
        // here.
        if (GMimeObject* body = g_mime_message_get_mime_part(message))
            if (GMIME_IS_PART(body))
                decodeLeaf(nullptr, body, &decoded);
        g_object_unref(message);
    }
    // The parser and stream are released on both paths, after the message that was built from
    // them.
    g_object_unref(parser);
    g_object_unref(stream);
    return decoded;
}

size_t envelopeDecode(const std::string& bytes)
{
    CMimeMessage message;
    message.load(bytes.data(), static_cast<int>(bytes.size()));
    CIPCParams out;
    // Our side turns the loaded message into terms; the size of the encoded term data becomes the
    // sink value, so the two sides' sinks count different things.
    addparam(out, static_cast<CMimeBody*>(&message));
    return out.adv.data.size();
}

template <size_t (*Decode)(const std::string&)>
void run(benchmark::State& state, const std::vector<std::string>& messages)
{
    // No input means nothing to measure, so the case is marked as failed rather than reporting
    // zero time.
    if (messages.empty()) {
        state.SkipWithError("no input messages");
        return;
    }
    size_t sink = 0;
    for (auto _ : state)
        for (const auto& m : messages)
            sink += Decode(m);
    // Keeping the sum alive stops the compiler from dropping the decode calls.
    benchmark::DoNotOptimize(sink);
    // Bytes are raw message bytes: 40 messages of 2,000 bytes over 100 iterations give 8,000,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(messages)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages.size()));
}

// The messages are read before the timed loop starts, so file input is not in the measurement.
void BM_GMime_PythonMessages(benchmark::State& state) { run<gmimeDecode>(state, pythonMessages()); }
void BM_Envelope_PythonMessages(benchmark::State& state)
{
    run<envelopeDecode>(state, pythonMessages());
}
void BM_GMime_LargeMessage(benchmark::State& state) { run<gmimeDecode>(state, largeMessage()); }
void BM_Envelope_LargeMessage(benchmark::State& state)
{
    run<envelopeDecode>(state, largeMessage());
}

// The static object runs g_mime_init while the program starts, before any benchmark parses.
struct GMimeInit {
    GMimeInit() { g_mime_init(); }
} s_gmimeInit;

BENCHMARK(BM_GMime_PythonMessages);
BENCHMARK(BM_Envelope_PythonMessages);
BENCHMARK(BM_GMime_LargeMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Envelope_LargeMessage)->Unit(benchmark::kMillisecond);

}  // namespace
