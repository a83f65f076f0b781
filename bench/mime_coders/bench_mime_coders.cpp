// Decoding speed of the MIME transfer coders beside their peers on the same inputs:
//   base64 and quoted-printable: CMimeCodeBase64 / CMimeCodeQP against GMime's step decoders;
//   gzip: the "gzip" reader (CGZIP2AT) against zlib's inflate with gzip wrapping into a
//   buffer of the known output size (the floor: no growth, no member loop).
// Bytes per second count the encoded input for base64 and quoted-printable, the inflated
// output for gzip.
#include "mime/MimeEnvironment.h"
#include "mime/coders/GZip2At.h"
#include "mime/coders/MimeCode.h"
#include "mime/tests/gzip_member.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// 8 MiB of source data for every coder.
const size_t kPlainSize = 8u << 20;

// Mail-like text: words, punctuation, line breaks and some Latin-1 letters.
const std::string& plainText()
{
    // A fixed seed makes the text identical each run; the Latin-1 letters and "= " give
    // quoted-printable bytes that must be escaped.
    static const std::string text = [] {
        std::mt19937 random(42);
        const char* const words[] = {"the ",      "gateway ", "filters ",  "mail, ",
                                     "traffic. ", "caf\xE9 ", "na\xEFve ", "r\xE9sum\xE9 ",
                                     "data\r\n",  "= "};
        std::string out;
        while (out.size() < kPlainSize)
            out += words[random() % 10];
        // The last word may run past 8 MiB and is cut off here.
        out.resize(kPlainSize);
        return out;
    }();
    return text;
}

const std::string& binaryData()
{
    // Random bytes across the full byte range, so base64 has no pattern to gain from.
    static const std::string data = [] {
        std::mt19937 random(7);
        std::string out(kPlainSize, '\0');
        for (char& c : out)
            c = static_cast<char>(random());
        return out;
    }();
    return data;
}

const std::string& base64Text()
{
    static const std::string text = [] {
        CMimeCodeBase64 coder;
        return CMimeCodeBase::Convert(coder, binaryData(), true);  // 76-character lines
    }();
    return text;
}

const std::string& qpText()
{
    static const std::string text = [] {
        CMimeCodeQP coder;
        return CMimeCodeBase::Convert(coder, plainText(), true);
    }();
    return text;
}

const std::string& gzipFile()
{
    // A gzip member of the plain text, made once and shared by both gzip cases.
    static const std::string file = mime_test::gzipMember(plainText());
    return file;
}

void BM_Base64Decode_Ours(benchmark::State& state)
{
    const std::string& in = base64Text();
    // Decoded base64 is shorter than its encoded input, so an output the size of the input is
    // enough.
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        const int n =
            CMimeCodeBase64::DecodeBytes(in.data(), int(in.size()), out.data(), int(out.size()));
        benchmark::DoNotOptimize(n);
        // Each pass must give back exactly the original length; any other count marks the case as
        // failed.
        if (size_t(n) != binaryData().size())
            state.SkipWithError("base64 output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Base64Decode_GMime(benchmark::State& state)
{
    const std::string& in = base64Text();
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        // State and save start at zero each pass, so every pass decodes the whole input from a
        // clean start in one step.
        int stateWord = 0;
        guint32 save = 0;
        const size_t n =
            g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(in.data()),
                                               in.size(), out.data(), &stateWord, &save);
        benchmark::DoNotOptimize(n);
        if (n != binaryData().size())
            state.SkipWithError("base64 output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_QuotedPrintableDecode_Ours(benchmark::State& state)
{
    const std::string& in = qpText();
    // Decoded quoted-printable is never longer than its input, so this output size is enough.
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        const int n =
            CMimeCodeQP::DecodeBytes(in.data(), int(in.size()), out.data(), int(out.size()), false);
        benchmark::DoNotOptimize(n);
        if (size_t(n) != plainText().size())
            state.SkipWithError("quoted-printable output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_QuotedPrintableDecode_GMime(benchmark::State& state)
{
    const std::string& in = qpText();
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        int stateWord = 0;
        guint32 save = 0;
        const size_t n =
            g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(in.data()),
                                               in.size(), out.data(), &stateWord, &save);
        benchmark::DoNotOptimize(n);
        if (n != plainText().size())
            state.SkipWithError("quoted-printable output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_GzipDecode_Ours(benchmark::State& state)
{
    const std::string& in = gzipFile();
    for (auto _ : state) {
        // A new reader each pass does the whole inflate, bounded by the library's default
        // inflated-size limit.
        CGZIP2AT<1024> reader(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                              CMimeEnvironment::kDefaultMaxInflatedSize);
        benchmark::DoNotOptimize(reader.data());
        // The pass counts as correct only if the size matches the plain text and err() is 1.
        if (reader.size() != plainText().size() || reader.err() != 1)
            state.SkipWithError("gzip output differs");
    }
    // Gzip throughput counts the inflated bytes, unlike base64 and quoted-printable, which count
    // the encoded input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainText().size()));
}

void BM_GzipDecode_Zlib(benchmark::State& state)
{
    const std::string& in = gzipFile();
    // An output buffer of exactly the known size, so zlib never has to grow or loop.
    std::vector<unsigned char> out(plainText().size());
    for (auto _ : state) {
        z_stream stream{};
        // Window bits of 15 + 16 tell zlib to expect and check a gzip header and trailer.
        inflateInit2(&stream, 15 + 16);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // One Z_FINISH call must inflate everything; anything other than Z_STREAM_END with the
        // full length is a failure.
        const int ret = inflate(&stream, Z_FINISH);
        // The inflate state is set up and freed on every pass, so that cost is timed as the
        // reader's construction is.
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
        if (ret != Z_STREAM_END || stream.total_out != out.size())
            state.SkipWithError("zlib output differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainText().size()));
}

// Multi-megabyte inputs take milliseconds per pass, so results are shown in milliseconds.
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuotedPrintableDecode_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipDecode_Zlib)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
