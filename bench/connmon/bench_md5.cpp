// CMD5 beside OpenSSL's MD5 (EVP) over the same buffers: the stop password's few bytes and a
// megabyte.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "ports/connmon/md5.h"

namespace {

std::vector<unsigned char> input(size_t size)
{
    // A fixed pattern, byte i = (i*31 + 7) mod 256: 7, 38, 69 and so on, so both hashes see the
    // same input.
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    return bytes;
}

void BM_Md5_CMD5(benchmark::State& state)
{
    std::vector<unsigned char> bytes = input(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh CMD5 each iteration; End finishes the hash before digest is read.
        CMD5 md5;
        md5.Transform(bytes.data(), bytes.size());
        md5.End();
        benchmark::DoNotOptimize(md5.digest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Md5_OpenSSL(benchmark::State& state)
{
    std::vector<unsigned char> bytes = input(static_cast<size_t>(state.range(0)));
    // One context for all iterations, reset by each DigestInit_ex call.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 37 bytes shows the per-call overhead and 1 MiB shows bulk throughput; both hashes get the same
// two sizes.
BENCHMARK(BM_Md5_CMD5)->Arg(37)->Arg(1 << 20);
BENCHMARK(BM_Md5_OpenSSL)->Arg(37)->Arg(1 << 20);

}  // namespace
