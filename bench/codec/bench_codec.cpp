// Encode and decode of a request envelope carrying a 1 MiB binary, and of a list of 10,000
// small tuples: CIPCParams with addparam/getparam beside erl_interface's ei.
//
// The 1 MiB cases allocate several blocks above glibc's mmap threshold per iteration; on some
// virtual machines the fresh pages dominate. Run with MALLOC_MMAP_THRESHOLD_=67108864 to
// compare the codecs rather than the page faults.
#include <benchmark/benchmark.h>
#include <ei.h>

#include <cstring>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>

#include "Common/codec/ipcparams.h"

namespace {

const size_t kBinarySize = 1 << 20;
const int kTuples = 10000;
const char* kNode = "bench@localhost";

typedef std::pair<std::pair<pidext_t, reference_t>, CIPCParams> Envelope;
typedef std::vector<boost::tuple<int, int>> Pairs;

std::pair<pidext_t, reference_t> caller()
{
    pidext_t pid;
    pid.m_node = kNode;
    pid.m_id = 81;
    pid.m_creation = 0x65432101;
    reference_t ref;
    ref.m_node = kNode;
    ref.m_creation = 0x65432101;
    ref.id = {1, 2, 3};
    return {pid, ref};
}

CIPCParams encodeEnvelope(const binary_buffer& payload)
{
    Envelope env;
    env.first = caller();
    addparam(env.second, atom_string("decode_message"));
    addparam(env.second, payload);
    CIPCParams out;
    addparam(out, env);
    return out;
}

CIPCParams loaded(const CIPCParams& encoded)
{
    CIPCParams in;
    in.add_buffer(encoded.adv.lpdata(), encoded.adv.size());
    in.reset_pos();
    return in;
}

void eiEncodeEnvelope(ei_x_buff& x, const std::vector<char>& payload)
{
    erlang_pid pid = {};
    std::strcpy(pid.node, kNode);
    pid.num = 81;
    pid.creation = 0x65432101;
    erlang_ref ref = {};
    std::strcpy(ref.node, kNode);
    ref.len = 3;
    ref.n[0] = 1; ref.n[1] = 2; ref.n[2] = 3;
    ref.creation = 0x65432101;
    ei_x_encode_tuple_header(&x, 2);
    ei_x_encode_tuple_header(&x, 2);
    ei_x_encode_pid(&x, &pid);
    ei_x_encode_ref(&x, &ref);
    ei_x_encode_tuple_header(&x, 2);
    ei_x_encode_atom(&x, "decode_message");
    ei_x_encode_binary(&x, payload.data(), static_cast<long>(payload.size()));
}

Pairs pairs()
{
    Pairs p;
    for (int i = 0; i < kTuples; ++i)
        p.push_back(boost::make_tuple(i, 2 * i));
    return p;
}

void BM_Codec_EncodeEnvelope1MiB(benchmark::State& state)
{
    binary_buffer payload(kBinarySize);
    for (auto _ : state) {
        CIPCParams out = encodeEnvelope(payload);
        benchmark::DoNotOptimize(out.adv.lpdata());
    }
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Ei_EncodeEnvelope1MiB(benchmark::State& state)
{
    std::vector<char> payload(kBinarySize);
    for (auto _ : state) {
        ei_x_buff x;
        ei_x_new(&x);
        eiEncodeEnvelope(x, payload);
        benchmark::DoNotOptimize(x.buff);
        ei_x_free(&x);
    }
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Codec_DecodeEnvelope1MiB(benchmark::State& state)
{
    CIPCParams encoded = encodeEnvelope(binary_buffer(kBinarySize));
    for (auto _ : state) {
        CIPCParams in = loaded(encoded);
        Envelope env;
        std::string command;
        binary_buffer payload;
        bool ok = getparam(in, env) && getparam(env.second, command) && getparam(env.second, payload);
        if (!ok || payload.size() != kBinarySize)
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Ei_DecodeEnvelope1MiB(benchmark::State& state)
{
    ei_x_buff x;
    ei_x_new(&x);
    eiEncodeEnvelope(x, std::vector<char>(kBinarySize));
    std::vector<char> copy(x.buff, x.buff + x.index);
    ei_x_free(&x);
    for (auto _ : state) {
        // Copy the received bytes as the codec does, then decode them.
        std::vector<char> bytes(copy);
        int index = 0, arity = 0, type = 0, size = 0;
        erlang_pid pid;
        erlang_ref ref;
        char command[MAXATOMLEN_UTF8];
        ei_decode_tuple_header(bytes.data(), &index, &arity);
        ei_decode_tuple_header(bytes.data(), &index, &arity);
        ei_decode_pid(bytes.data(), &index, &pid);
        ei_decode_ref(bytes.data(), &index, &ref);
        ei_decode_tuple_header(bytes.data(), &index, &arity);
        ei_decode_atom(bytes.data(), &index, command);
        ei_get_type(bytes.data(), &index, &type, &size);
        std::vector<char> payload(static_cast<size_t>(size));
        long length = 0;
        if (ei_decode_binary(bytes.data(), &index, payload.data(), &length) != 0 || length != long(kBinarySize))
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Codec_EncodeTupleList(benchmark::State& state)
{
    Pairs p = pairs();
    for (auto _ : state) {
        CIPCParams out;
        addparam(out, p);
        benchmark::DoNotOptimize(out.adv.lpdata());
    }
    state.SetItemsProcessed(state.iterations() * kTuples);
}

void BM_Ei_EncodeTupleList(benchmark::State& state)
{
    Pairs p = pairs();
    for (auto _ : state) {
        ei_x_buff x;
        ei_x_new(&x);
        ei_x_encode_list_header(&x, kTuples);
        for (const auto& t : p) {
            ei_x_encode_tuple_header(&x, 2);
            ei_x_encode_long(&x, t.get<0>());
            ei_x_encode_long(&x, t.get<1>());
        }
        ei_x_encode_empty_list(&x);
        benchmark::DoNotOptimize(x.buff);
        ei_x_free(&x);
    }
    state.SetItemsProcessed(state.iterations() * kTuples);
}

void BM_Codec_DecodeTupleList(benchmark::State& state)
{
    CIPCParams encoded;
    addparam(encoded, pairs());
    for (auto _ : state) {
        CIPCParams in = loaded(encoded);
        Pairs back;
        if (!getparam(in, back) || back.size() != size_t(kTuples))
            state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(state.iterations() * kTuples);
}

void BM_Ei_DecodeTupleList(benchmark::State& state)
{
    CIPCParams encoded;
    addparam(encoded, pairs());
    std::vector<char> bytes(encoded.adv.data.begin(), encoded.adv.data.end());
    for (auto _ : state) {
        int index = 0, count = 0, arity = 0;
        Pairs back;
        ei_decode_list_header(bytes.data(), &index, &count);
        for (int i = 0; i < count; ++i) {
            long a = 0, b = 0;
            ei_decode_tuple_header(bytes.data(), &index, &arity);
            ei_decode_long(bytes.data(), &index, &a);
            ei_decode_long(bytes.data(), &index, &b);
            back.push_back(boost::make_tuple(int(a), int(b)));
        }
        ei_decode_list_header(bytes.data(), &index, &count);
        if (back.size() != size_t(kTuples))
            state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(state.iterations() * kTuples);
}

}  // namespace

BENCHMARK(BM_Codec_EncodeEnvelope1MiB);
BENCHMARK(BM_Ei_EncodeEnvelope1MiB);
BENCHMARK(BM_Codec_DecodeEnvelope1MiB);
BENCHMARK(BM_Ei_DecodeEnvelope1MiB);
BENCHMARK(BM_Codec_EncodeTupleList);
BENCHMARK(BM_Ei_EncodeTupleList);
BENCHMARK(BM_Codec_DecodeTupleList);
BENCHMARK(BM_Ei_DecodeTupleList);

int main(int argc, char** argv)
{
    ei_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
