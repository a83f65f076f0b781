/*
 * Tests the CGZIP2AT reader and the compressed transfer coders. The reader accepts several gzip
 * members in a row and passes non-gzip bytes through unchanged. It reports damage, cuts, reserved
 * flags and the output cap through its status, always keeps the output it had inflated, and ends
 * its buffer with a NUL. Its growth is timed over 100 MiB. The coder tests cover CMimeCodeGZip,
 * CMimeCodeGZipStream (a zlib stream ended by a sync flush) and its base64 form
 * CMimeCodeGZipStream64, and check that each stops at the lower of its own inflate limit and the
 * environment's cap.
 */
#include "Common/tests/ThreadCpuTime.h"
#include "mime/MimeEnvironment.h"
#include "mime/coders/GZip2At.h"
#include "mime/coders/MimeCodeGZip.h"
#include "mime/tests/gzip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

typedef CGZIP2AT<1024> Reader;

std::string gzip(const std::string& data, int level = 6)
{
    return mime_test::gzipMember(data, level);
}

// A fixed seed gives the same word sequence every time, and the final resize can cut the last
// word.
std::string text(size_t size, unsigned seed = 1)
{
    std::mt19937 random(seed);
    const char* const words[] = {"alpha ", "beta ", "gamma\r\n", "delta ", "epsilon "};
    std::string out;
    while (out.size() < size)
        out += words[random() % 5];
    out.resize(size);
    return out;
}

struct Result {
    std::string output;
    int status;
};

// The output is copied out of the reader before the reader is destroyed; by default the cap is the
// environment's default cap.
Result inflateAll(const std::string& input, size_t cap = CMimeEnvironment::kDefaultMaxInflatedSize)
{
    Reader reader(reinterpret_cast<const unsigned char*>(input.data()), input.size(), cap);
    return {std::string(reinterpret_cast<const char*>(reader.data()), reader.size()), reader.err()};
}

TEST(GzipReader, Rows)
{
    const std::string one = text(5000, 1);
    const std::string two = text(3000, 2);
    const std::string member = gzip(one);
    // The gzip trailer is the CRC-32 followed by the length, 4 bytes each, so the byte 8 from the
    // end is the first byte of the CRC.
    std::string badCrc = member;
    badCrc[badCrc.size() - 8] ^= 0x55;
    std::string reserved = member;
    // Byte 3 of a gzip header is the flag byte, and bit 0x20 is one of its reserved bits.
    reserved[3] = 0x20;

    struct Row {
        const char* name;
        std::string input;
        std::string output;
        int status;
    };
    // Damage after the deflate data (a bad CRC, or a cut that leaves 3 of the 8 trailer bytes)
    // keeps all of the output but reports DATA_ERROR. A damaged or cut header gives no output at
    // all. Bytes that follow a member pass through with IN_PROGRESS.
    const Row rows[] = {
        {"empty", "", "", Reader::STREAM_END},
        {"plain text passes through", "hello, world", "hello, world", Reader::IN_PROGRESS},
        {"one member", member, one, Reader::STREAM_END},
        {"two members", member + gzip(two), one + two, Reader::STREAM_END},
        {"trailing non-gzip bytes", member + "tail\x1f", one + "tail\x1f", Reader::IN_PROGRESS},
        {"a lone magic byte after a member", member + "\x1f", one + "\x1f", Reader::IN_PROGRESS},
        {"damaged CRC", badCrc, one, Reader::DATA_ERROR},
        {"cut inside the trailer", member.substr(0, member.size() - 5), one, Reader::DATA_ERROR},
        {"reserved header flag", reserved, "", Reader::DATA_ERROR},
        {"cut header", member.substr(0, 6), "", Reader::DATA_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Result result = inflateAll(row.input);
        EXPECT_EQ(result.output, row.output);
        EXPECT_EQ(result.status, row.status);
    }
}

TEST(GzipReader, CutMemberKeepsWhatWasInflated)
{
    const std::string data = text(200000, 3);
    const std::string member = gzip(data);
    // Cut in the middle of the deflate data, the reader reports CUT_SHORT rather than DATA_ERROR
    // and returns an exact prefix of the data.
    const Result result = inflateAll(member.substr(0, member.size() / 2));
    EXPECT_EQ(result.status, Reader::CUT_SHORT);
    ASSERT_GT(result.output.size(), 1000u);
    EXPECT_LT(result.output.size(), data.size());
    EXPECT_EQ(result.output, data.substr(0, result.output.size()));
}

TEST(GzipReader, OptionalHeaderFieldsAreSkipped)
{
    const std::string data = "optional fields";
    const std::string member = gzip(data);
    // FEXTRA, FNAME, FCOMMENT and FHCRC in front of the same deflate data and trailer.
    std::string header = member.substr(0, 10);
    // Flag bits: FHCRC 0x02, FEXTRA 0x04, FNAME 0x08 and FCOMMENT 0x10, all set together.
    header[3] = 0x04 | 0x08 | 0x10 | 0x02;
    // XLEN is little-endian 3 followed by three extra bytes, then the NUL-terminated name and
    // comment, then two header-CRC bytes that are not computed from the header; the expected
    // STREAM_END shows they are skipped without a check.
    header += std::string("\x03\x00xyz", 5) + std::string("name\0", 5) +
              std::string("comment\0", 8) + "\x12\x34";
    const Result result = inflateAll(header + member.substr(10));
    EXPECT_EQ(result.output, data);
    EXPECT_EQ(result.status, Reader::STREAM_END);
}

TEST(GzipReader, OutputCap)
{
    const std::string data = text(50000, 4);
    const std::string member = gzip(data);
    const Result capped = inflateAll(member, 10000);
    // The cap cuts at exactly 10000 bytes with OUTPUT_LIMIT, while a cap equal to the full size
    // still ends with STREAM_END. Plain text passing through is capped the same way.
    EXPECT_EQ(capped.status, Reader::OUTPUT_LIMIT);
    EXPECT_EQ(capped.output, data.substr(0, 10000));
    const Result exact = inflateAll(member, data.size());
    EXPECT_EQ(exact.status, Reader::STREAM_END);
    EXPECT_EQ(exact.output, data);
    const Result passThrough = inflateAll(data, 100);
    EXPECT_EQ(passThrough.status, Reader::OUTPUT_LIMIT);
    EXPECT_EQ(passThrough.output, data.substr(0, 100));
}

TEST(GzipReader, NullInputAndNulTermination)
{
    // A null input with a nonzero length gives a null buffer and size 0.
    Reader none(nullptr, 10, 100);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
    const std::string member = gzip(std::string(1024, 'k'));
    // For sizes just below, at and above 1024, and one far above, the byte right after the content
    // must be 0.
    for (size_t size : {1023u, 1024u, 1025u, 5000u}) {
        const std::string m = gzip(std::string(size, 'k'));
        Reader reader(reinterpret_cast<const unsigned char*>(m.data()), m.size(), 1 << 20);
        ASSERT_EQ(reader.size(), size);
        EXPECT_EQ(reader.data()[size], 0);
    }
}

// 100 MiB of output: a reader that grew in fixed steps with a full copy each would need hours.
// The input is one 1 MiB member repeated, so that building it costs next to nothing.
TEST(GzipReader, HundredMegabytesInLinearTime)
{
    // Compression level 1 keeps building the member cheap; only the reader's construction is timed
    // below.
    const size_t kBlock = 1u << 20;
    const size_t kCount = 100;
    const std::string block = text(kBlock, 11);
    const std::string member = gzip(block, 1);
    std::string input;
    input.reserve(member.size() * kCount);
    for (size_t i = 0; i < kCount; ++i)
        input += member;
    std::unique_ptr<Reader> reader;
    const std::chrono::nanoseconds cpu = threadCpuTimeOf([&] {
        reader.reset(new Reader(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                                CMimeEnvironment::kDefaultMaxInflatedSize));
    });
    EXPECT_EQ(reader->err(), Reader::STREAM_END);
    ASSERT_EQ(reader->size(), kBlock * kCount);
    // Each 1 MiB slice must match the block, which shows the members were joined in order.
    for (size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(std::memcmp(reader->data() + i * kBlock, block.data(), kBlock), 0) << i;
    // Well under a second of CPU; the bound leaves room for slow builds (sanitizers) and still
    // lies hours below what copying in fixed steps would take.
    EXPECT_LT(cpu, std::chrono::seconds(30));
}

// ---- the transfer coders ----

std::string decodeWith(CMimeCodeBase& coder, const std::string& input, int* result = nullptr)
{
    // Sizes the buffer from GetOutputLength, then trims it to the count GetOutput returns; a
    // negative count gives an empty string, and the raw count is reported through result.
    coder.SetInput(input.data(), static_cast<int>(input.size()), false);
    std::string out(static_cast<size_t>(coder.GetOutputLength()), '\0');
    const int count = coder.GetOutput(reinterpret_cast<unsigned char*>(&out[0]), int(out.size()));
    if (result != nullptr)
        *result = count;
    out.resize(count > 0 ? size_t(count) : 0);
    return out;
}

std::string encodeWith(CMimeCodeBase& coder, const std::string& input)
{
    return CMimeCodeBase::Convert(coder, input, true);
}

TEST(GzipCoder, DecodesAndKeepsPartialOutputOnDamage)
{
    const std::string data = text(20000, 5);
    const std::string member = gzip(data);
    CMimeCodeGZip coder;
    EXPECT_EQ(decodeWith(coder, member), data);
    // Input that is not gzip comes back unchanged.
    EXPECT_EQ(decodeWith(coder, "not gzip"), "not gzip");
    std::string damaged = member;
    // The byte 6 from the end lies inside the trailer's CRC, so the data inflates whole and the
    // coder still returns the full length.
    damaged[damaged.size() - 6] ^= 1;
    int result = -2;
    EXPECT_EQ(decodeWith(coder, damaged, &result), data);
    EXPECT_EQ(result, int(data.size()));
    // In the encode direction this coder announces no output.
    coder.SetInput(member.data(), int(member.size()), true);
    EXPECT_EQ(coder.GetOutputLength(), 0);
}

TEST(GzipStreamCoder, EncodesASyncFlushedStream)
{
    CMimeCodeGZipStream coder;
    const std::string packed = encodeWith(coder, "short text");
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed.substr(0, 2), "\x78\xda");
    // Four bytes 00 00 ff ff are the empty stored block that a sync flush writes.
    EXPECT_EQ(packed.substr(packed.size() - 4), std::string("\0\0\xff\xff", 4));
    CMimeCodeGZipStream reader;
    EXPECT_EQ(decodeWith(reader, packed), "short text");
}

// Compressed output beyond one 2048-byte pass, and inflated output beyond 2048 bytes.
TEST(GzipStreamCoder, LargeContentBothWays)
{
    std::mt19937 random(9);
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = char(random());
    // The 20000 random bytes hardly compress, so the packed form grows past one 2048-byte pass.
    const std::string data = noise + text(300000, 6);
    CMimeCodeGZipStream coder;
    const std::string packed = encodeWith(coder, data);
    ASSERT_GT(packed.size(), 2048u);
    std::string check(data.size(), '\0');
    uLongf checkSize = static_cast<uLongf>(check.size());
    // Plain zlib inflates the packed form on its own, which shows it is a complete zlib stream up
    // to the sync flush.
    z_stream plain{};
    inflateInit(&plain);
    plain.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    plain.avail_in = static_cast<uInt>(packed.size());
    plain.next_out = reinterpret_cast<Bytef*>(&check[0]);
    plain.avail_out = static_cast<uInt>(checkSize);
    inflate(&plain, Z_SYNC_FLUSH);
    EXPECT_EQ(plain.total_out, data.size());
    inflateEnd(&plain);
    EXPECT_EQ(check, data);
    CMimeCodeGZipStream reader;
    EXPECT_EQ(decodeWith(reader, packed), data);
}

TEST(GzipStreamCoder, DamagedStreamGivesWhatCameBefore)
{
    const std::string data = text(100000, 7);
    CMimeCodeGZipStream coder;
    std::string packed = encodeWith(coder, data);
    // Halving the packed stream still yields more than 2048 bytes, all of them an exact prefix of
    // the data.
    packed.resize(packed.size() / 2);
    CMimeCodeGZipStream reader;
    const std::string out = decodeWith(reader, packed);
    ASSERT_GT(out.size(), 2048u);
    EXPECT_EQ(out, data.substr(0, out.size()));
}

TEST(GzipStream64Coder, RoundTripAndStopAtNonAlphabet)
{
    const std::string data = text(50000, 8);
    CMimeCodeGZipStream64 coder;
    const std::string encoded = encodeWith(coder, data);
    ASSERT_GT(encoded.size(), 2u);
    EXPECT_EQ(encoded.substr(0, 2), "eN");
    // The encoded form uses only the base64 alphabet and padding.
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    CMimeCodeGZipStream64 reader;
    EXPECT_EQ(decodeWith(reader, encoded), data);
    CMimeCodeGZipStream64 tail;
    // Decoding stops at the first character outside the alphabet, so the appended tail is ignored.
    EXPECT_EQ(decodeWith(tail, encoded + "*garbage"), data);
}

TEST(CompressedCoders, HonourTheInflateCap)
{
    const std::string data = text(60000, 10);
    CMimeCodeGZipStream packer;
    const std::string packed = encodeWith(packer, data);
    CMimeCodeGZipStream64 packer64;
    const std::string packed64 = encodeWith(packer64, data);
    const std::string member = gzip(data);

    // The lowered cap is in force while the three coders decode and is restored right after; each
    // coder then returns the first 5000 bytes.
    CMimeEnvironment::SetMaxInflatedSize(5000);
    CMimeCodeGZipStream stream;
    CMimeCodeGZipStream64 stream64;
    CMimeCodeGZip file;
    const std::string a = decodeWith(stream, packed);
    const std::string b = decodeWith(stream64, packed64);
    const std::string c = decodeWith(file, member);
    CMimeEnvironment::SetMaxInflatedSize(CMimeEnvironment::kDefaultMaxInflatedSize);

    EXPECT_EQ(a, data.substr(0, 5000));
    EXPECT_EQ(b, data.substr(0, 5000));
    EXPECT_EQ(c, data.substr(0, 5000));
}

// A coder's own inflate limit (what a message's decode budget has left) and the environment's
// cap: the lower of the two holds, for each compressed coder.
TEST(CompressedCoders, HonourTheLowerOfTheirLimitAndTheCap)
{
    const std::string data = text(60000, 11);
    CMimeCodeGZipStream packer;
    CMimeCodeGZipStream64 packer64;
    const std::string inputs[] = {gzip(data), encodeWith(packer, data), encodeWith(packer64, data)};
    struct Row {
        size_t limit, cap, kept;
    } rows[] = {{4000, 9000, 4000}, {9000, 4000, 4000}, {0, 9000, 0}, {SIZE_MAX, 70000, 60000}};
    for (const Row& row : rows) {
        CMimeEnvironment::SetMaxInflatedSize(row.cap);
        // Fresh coders for each row, in the same order as inputs, so each decodes its own format.
        std::unique_ptr<CMimeCodeBase> coders[] = {
            std::unique_ptr<CMimeCodeBase>(new CMimeCodeGZip),
            std::unique_ptr<CMimeCodeBase>(new CMimeCodeGZipStream),
            std::unique_ptr<CMimeCodeBase>(new CMimeCodeGZipStream64)};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(coders[i]->Inflates());
            coders[i]->SetInflateLimit(row.limit);
            EXPECT_EQ(decodeWith(*coders[i], inputs[i]), data.substr(0, row.kept))
                << i << ": limit " << row.limit << ", cap " << row.cap;
        }
    }
    CMimeEnvironment::SetMaxInflatedSize(CMimeEnvironment::kDefaultMaxInflatedSize);
}

}  // namespace
