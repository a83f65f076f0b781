// Loading a message and decoding every leaf: ours (CMimeMessage::load, which decodes each
// leaf into its content buffer) beside GMime (g_mime_parser_construct_message, then every leaf's
// data wrapper written to a memory stream, kept until the message is dropped, as our tree keeps
// its contents). MB/s counts message bytes.
//
// peak_MB is how far the resident peak rose while all the messages of one case were loaded and
// held at once, measured in a fresh process (this binary run again with --peak), so that heap
// pages left over from the timing loops cannot hide anything; peak_x is that over their size.
//
// Inputs: the Python email test messages in CR LF form (MIME_PEER_CORPUS names another folder),
// and generated ones: 10 MB of base64 attachments, 1,000 parts, and multiparts nested to our
// nesting limit.
#include "bench/common/PeakRss.h"
#include "generated_messages.h"

#include "mime/entity/MimeBody.h"
#include "mime/tests/gmime_peer.h"
#include "mime/tests/peer_corpus.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Messages;

// Ours: the loaded tree owns every decoded leaf.
struct OurLoaded {
    explicit OurLoaded(const std::string& text)
    {
        if (message.load(text.data(), static_cast<int>(text.size())) <= 0)
            return;
        CMimeBody::CBodyList leaves;
        message.getBodyPartList(leaves);
        for (const CMimeBody* leaf : leaves)
            decoded += static_cast<size_t>(leaf->contentLength());
    }
    CMimeMessage message;
    size_t decoded = 0;
};

// GMime: the parsed message and one memory stream of decoded bytes per leaf.
struct GMimeLoaded {
    explicit GMimeLoaded(const std::string& text) : parsed(text.data(), text.size())
    {
        if (parsed.message() != nullptr)
            decodeLeaves(g_mime_message_get_mime_part(parsed.message()), 0);
    }
    ~GMimeLoaded()
    {
        for (GMimeStream* stream : leaves)
            g_object_unref(stream);
    }
    GMimeLoaded(const GMimeLoaded&) = delete;
    GMimeLoaded& operator=(const GMimeLoaded&) = delete;

    void decodeLeaves(GMimeObject* object, int depth)
    {
        if (object == nullptr || depth > 200)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
                decodeLeaves(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner != nullptr)
                decodeLeaves(g_mime_message_get_mime_part(inner), depth + 1);
        } else if (GMIME_IS_PART(object)) {
            GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
            if (content == nullptr)
                return;
            GMimeStream* stream = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(content, stream);
            decoded += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream))->len;
            leaves.push_back(stream);
        }
    }

    mime_peer::GMimeParsed parsed;
    std::vector<GMimeStream*> leaves;
    size_t decoded = 0;
};

size_t totalSize(const Messages& messages)
{
    size_t size = 0;
    for (const std::string& text : messages)
        size += text.size();
    return size;
}

Messages corpus()
{
    Messages messages;
    for (const auto& message : mime_peer::loadCorpus())
        messages.push_back(mime_peer::toCrlf(message.bytes));
    return messages;
}

const char* const kCases[] = {"python_corpus", "attachments_10MB", "parts_1000",
                              "nesting_at_limit"};

Messages caseMessages(const std::string& name)
{
    if (name == "attachments_10MB")
        return {mime_bench::messageWithAttachments(10u << 20)};
    if (name == "parts_1000")
        return {mime_bench::messageWithManyParts(1000)};
    if (name == "nesting_at_limit")
        return {mime_bench::deeplyNestedMessage(CMimeBody::maxNesting())};
    return corpus();
}

template <class Loaded>
size_t peakHoldingAll(const Messages& messages)
{
    mime_peer::initGMime();
    // One-time set-up of either library (registries, loggers, type systems) is not counted.
    {
        Loaded warmUp(
            "Content-Type: text/plain; charset=us-ascii\r\nSubject: =?utf-8?Q?a?=\r\n\r\nx");
    }
    return bench_common::peakResidentGrowth([&messages] {
        std::vector<std::unique_ptr<Loaded>> held;
        for (const std::string& text : messages)
            held.emplace_back(new Loaded(text));
    });
}

// The peak of one side and case, from a fresh run of this binary; 0 when that run fails.
size_t peakInFreshProcess(const std::string& side, const std::string& name)
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 0;
    self[length] = '\0';
    const std::string command = std::string("'") + self + "' --peak " + side + " " + name;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return 0;
    unsigned long long peak = 0;
    if (std::fscanf(child, "%llu", &peak) != 1)
        peak = 0;
    pclose(child);
    return static_cast<size_t>(peak);
}

template <class Loaded>
void loadAndDecode(benchmark::State& state, const std::string& side, const std::string& name,
                   const Messages& messages)
{
    if (messages.empty()) {
        state.SkipWithError("no messages");
        return;
    }
    mime_peer::initGMime();
    size_t decoded = 0;
    for (auto _ : state) {
        for (const std::string& text : messages) {
            Loaded loaded(text);
            decoded += loaded.decoded;
        }
    }
    benchmark::DoNotOptimize(decoded);
    const size_t size = totalSize(messages);
    const size_t peak = peakInFreshProcess(side, name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["msg_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_x"] = static_cast<double>(peak) / static_cast<double>(size);
}

void registerPair(const char* name)
{
    const std::shared_ptr<const Messages> messages =
        std::make_shared<const Messages>(caseMessages(name));
    const std::string caseName = name;
    benchmark::RegisterBenchmark((std::string("ours/") + name).c_str(),
                                 [messages, caseName](benchmark::State& state) {
                                     loadAndDecode<OurLoaded>(state, "ours", caseName, *messages);
                                 });
    benchmark::RegisterBenchmark(
        (std::string("gmime/") + name).c_str(), [messages, caseName](benchmark::State& state) {
            loadAndDecode<GMimeLoaded>(state, "gmime", caseName, *messages);
        });
}

// "--peak <ours|gmime> <case>": print the peak of that side holding that case's messages.
int printPeak(const std::string& side, const std::string& name)
{
    const Messages messages = caseMessages(name);
    const size_t peak = side == "gmime" ? peakHoldingAll<GMimeLoaded>(messages)
                                        : peakHoldingAll<OurLoaded>(messages);
    std::printf("%zu\n", peak);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return printPeak(argv[2], argv[3]);
    for (const char* name : kCases)
        registerPair(name);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
