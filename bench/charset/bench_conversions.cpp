// Conversion throughput of the charset module against plain iconv on the same input.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "charset/CharsetConverter.h"

namespace {

// About `bytes` (64 KiB unless told) of mixed text in the given set.
std::string sample(const char* utf8Piece, const char* charsetName, size_t bytes = 64 << 10)
{
    std::string utf8;
    while (utf8.size() < bytes)
        utf8 += utf8Piece;
    return charset::from_utf8(utf8, charsetName);
}

const char* const kCyrillic =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
    "\xD0\xAD\xD1\x82\xD0\xBE \xD1\x82\xD0\xB5\xD1\x81\xD1\x82 text 123.\n";
const char* const kJapanese =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
    "\xE3\x83\x88 text \xEF\xBD\xB1\xEF\xBD\xB2 123\xE3\x80\x82\n";

// Plain iconv: one descriptor, reset for each text, converting into a buffer large enough.
void runIconv(benchmark::State& state, const char* to, const char* from, const std::string& in,
              size_t outFactor)
{
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(in.size() * outFactor + 16);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The charset module on the same input: one call per text, as its callers make.
template <class Convert>
void runOurs(benchmark::State& state, const std::string& in, Convert convert)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(in));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Utf8ToUtf16_Ours(benchmark::State& state)
{
    runOurs(state, sample(kJapanese, "UTF-8"),
            [](const std::string& in) { return charset::toWString(in, "UTF-8"); });
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state)
{
    runIconv(state, "UTF-16LE", "UTF-8", sample(kJapanese, "UTF-8"), 2);
}

void BM_Cp1251ToUtf8_Ours(benchmark::State& state)
{
    runOurs(state, sample(kCyrillic, "WINDOWS-1251"),
            [](const std::string& in) { return charset::to_utf8(in, "WINDOWS-1251"); });
}

void BM_Cp1251ToUtf8_Iconv(benchmark::State& state)
{
    runIconv(state, "UTF-8", "CP1251", sample(kCyrillic, "WINDOWS-1251"), 3);
}

void BM_ShiftJisToUtf8_Ours(benchmark::State& state)
{
    runOurs(state, sample(kJapanese, "SHIFT_JIS"),
            [](const std::string& in) { return charset::to_utf8(in, "SHIFT_JIS"); });
}

void BM_ShiftJisToUtf8_Iconv(benchmark::State& state)
{
    runIconv(state, "UTF-8", "SJIS", sample(kJapanese, "SHIFT_JIS"), 3);
}

// UTF-8 read as UTF-8, as "to_utf8" cleans a declared or detected UTF-8 document: iconv's
// copy does not stop at U+10FFFF, ours does.
void BM_Utf8Clean_Ours(benchmark::State& state)
{
    runOurs(state, sample(kJapanese, "UTF-8", static_cast<size_t>(state.range(0))),
            [](const std::string& in) { return charset::to_utf8(in, "UTF-8"); });
}

void BM_Utf8Clean_Iconv(benchmark::State& state)
{
    runIconv(state, "UTF-8", "UTF-8",
             sample(kJapanese, "UTF-8", static_cast<size_t>(state.range(0))), 1);
}

// The worst input for the cleaning: every other byte invalid, each dropped on its own.
void BM_Utf8CleanInvalid_Ours(benchmark::State& state)
{
    std::string in;
    while (in.size() < static_cast<size_t>(state.range(0)))
        in += "\xFF\xF4\x90\x80\x80"
              "a";
    runOurs(state, in, [](const std::string& text) { return charset::to_utf8(text, "UTF-8"); });
}

BENCHMARK(BM_Utf8Clean_Ours)->Arg(64 << 10)->Arg(8 << 20);
BENCHMARK(BM_Utf8Clean_Iconv)->Arg(64 << 10)->Arg(8 << 20);
BENCHMARK(BM_Utf8CleanInvalid_Ours)->Arg(64 << 10)->Arg(8 << 20);
BENCHMARK(BM_Utf8ToUtf16_Ours);
BENCHMARK(BM_Utf8ToUtf16_Iconv);
BENCHMARK(BM_Cp1251ToUtf8_Ours);
BENCHMARK(BM_Cp1251ToUtf8_Iconv);
BENCHMARK(BM_ShiftJisToUtf8_Ours);
BENCHMARK(BM_ShiftJisToUtf8_Iconv);

}  // namespace
