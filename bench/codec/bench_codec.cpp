// Encode and decode of a request envelope carrying a 1 MiB binary, and of a list of 10,000
// small tuples (decoded also by the codec's checked readers alone): CIPCParams with
// addparam/getparam beside erl_interface's ei (default allocator), both in the same binary.
// The envelope is written the way a reply frame is (in place, one store) and read the way the
// request task reads it (where the bytes stand); ei reads it in place as well. Each case counts
// the minor page faults per iteration ("faults").
//
// Run by hand: build/bench/codec/bench_codec --benchmark_repetitions=10; the ratios of the best
// runs are the figures to compare (the machine's load varies from run to run).
#include <benchmark/benchmark.h>
#include <ei.h>

#include <cstring>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>

#include "Common/codec/ipcparams.h"
#include "bench/common/PageFaults.h"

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

// {{Pid, Ref}, {decode_message, Payload}} written in place, as the request task writes a frame.
CIPCParams encodeEnvelope(const binary_buffer& payload)
{
    CIPCParams out;
    CIPCParams::InPlace outer(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, caller());
    CIPCParams::InPlace call(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, atom_string("decode_message"));
    addparam(out, payload);
    call.close();
    outer.close();
    return out;
}

// Read as the request task reads a driver's request: in the bytes where they stand.
bool decodeEnvelope(const std::vector<unsigned char>& bytes, binary_buffer& payload)
{
    CIPCParams in;
    in.view(bytes.data(), bytes.size());
    uint32_t arity = 0;
    std::pair<pidext_t, reference_t> who;
    if (!in.enterContainer(arity) || !getparam(in, who))
        return false;
    CIPCParams::Inside call(in);
    std::string command;
    return call.entered() && getparam(in, command) && getparam(in, payload);
}

using bench_common::minorFaults;

// Minor page faults per iteration of the loop that just ran.
void countFaults(benchmark::State& state, long before)
{
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - before),
                                                  benchmark::Counter::kAvgIterations);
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
    ref.n[0] = 1;
    ref.n[1] = 2;
    ref.n[2] = 3;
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
    long faults = minorFaults();
    for (auto _ : state) {
        CIPCParams out = encodeEnvelope(payload);
        benchmark::DoNotOptimize(out.adv.lpdata());
    }
    countFaults(state, faults);
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Ei_EncodeEnvelope1MiB(benchmark::State& state)
{
    std::vector<char> payload(kBinarySize);
    long faults = minorFaults();
    for (auto _ : state) {
        ei_x_buff x;
        ei_x_new(&x);
        eiEncodeEnvelope(x, payload);
        benchmark::DoNotOptimize(x.buff);
        ei_x_free(&x);
    }
    countFaults(state, faults);
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Codec_DecodeEnvelope1MiB(benchmark::State& state)
{
    CIPCParams encoded = encodeEnvelope(binary_buffer(kBinarySize));
    std::vector<unsigned char> bytes(encoded.adv.data.begin(), encoded.adv.data.end());
    long faults = minorFaults();
    for (auto _ : state) {
        binary_buffer payload;
        if (!decodeEnvelope(bytes, payload) || payload.size() != kBinarySize)
            state.SkipWithError("decode failed");
    }
    countFaults(state, faults);
    state.SetBytesProcessed(state.iterations() * kBinarySize);
}

void BM_Ei_DecodeEnvelope1MiB(benchmark::State& state)
{
    ei_x_buff x;
    ei_x_new(&x);
    eiEncodeEnvelope(x, std::vector<char>(kBinarySize));
    std::vector<char> bytes(x.buff, x.buff + x.index);
    ei_x_free(&x);
    long faults = minorFaults();
    for (auto _ : state) {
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
        if (ei_decode_binary(bytes.data(), &index, payload.data(), &length) != 0 ||
            length != long(kBinarySize))
            state.SkipWithError("decode failed");
    }
    countFaults(state, faults);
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

// Read by the one-pass readers that the container readers try first, or by the checked
// readers alone (the fallback of every input the one-pass readers do not take).
void decodeTupleList(benchmark::State& state, bool direct)
{
    CIPCParams encoded;
    addparam(encoded, pairs());
    std::vector<unsigned char> bytes = encoded.copyBytes();
    for (auto _ : state) {
        CIPCParams in = direct ? CIPCParams() : CIPCParams(CIPCParams::CheckedReadsOnly());
        in.view(bytes.data(), bytes.size());
        Pairs back;
        if (!getparam(in, back) || back.size() != size_t(kTuples))
            state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(state.iterations() * kTuples);
}

void BM_Codec_DecodeTupleList(benchmark::State& state) { decodeTupleList(state, true); }
void BM_Codec_DecodeTupleListChecked(benchmark::State& state) { decodeTupleList(state, false); }

void BM_Ei_DecodeTupleList(benchmark::State& state)
{
    CIPCParams encoded;
    addparam(encoded, pairs());
    std::vector<char> bytes(encoded.adv.data.begin(), encoded.adv.data.end());
    for (auto _ : state) {
        int index = 0, count = 0, arity = 0;
        Pairs back;
        ei_decode_list_header(bytes.data(), &index, &count);
        back.reserve(size_t(count));  // as the codec does from the list's header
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
BENCHMARK(BM_Codec_DecodeTupleListChecked);
BENCHMARK(BM_Ei_DecodeTupleList);

int main(int argc, char** argv)
{
    ei_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
