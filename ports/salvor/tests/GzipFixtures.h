#pragma once
// Gzip bodies for the salvager's tests and benchmarks, built with zlib.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace salvor_fixtures {

using Bytes = std::vector<char>;

// Raw deflate data of `content` (no wrapper) at `level`; with `syncEvery` set, a sync flush
// follows every that many input bytes, as a server compressing a stream on the fly does.
Bytes rawDeflate(const std::string& content, int level = 6, std::size_t syncEvery = 0);

// The 10 fixed header bytes with the given flag byte.
Bytes gzipFixedHeader(unsigned char flags);

// CRC32 and ISIZE of `content`, little-endian.
Bytes gzipTrailer(const std::string& content);

// A complete member: `header`, raw deflate data of `content`, trailer.
Bytes gzipMember(const std::string& content, const Bytes& header, int level = 6,
                 std::size_t syncEvery = 0);
Bytes gzipMember(const std::string& content, int level = 6);

// Empty fixed-code blocks (02 08 20 80 00 repeats four of them) behind the header, up to an
// invalid block type: they decode without output from every fifth offset until the end, so
// without a budget each retry would decode to the end: quadratic work. `size` bytes at most.
Bytes craftedWorstCase(std::size_t size);

// Text that compresses like prose: words drawn from a fixed vocabulary with a fixed seed.
std::string proseText(std::size_t size, std::uint32_t seed = 1);

// Counts the bytes of a recovered text that lie in some 32-byte window occurring in the
// original; built once per original.
class CorrectByteCounter {
public:
    explicit CorrectByteCounter(const std::string& original);
    std::size_t count(const std::string& recovered) const;

private:
    static constexpr std::size_t kWindow = 32;
    std::unordered_set<std::string_view> m_windows;
};

std::size_t countCorrectBytes(const std::string& original, const std::string& recovered);

// Deterministic noise.
Bytes noise(std::size_t size, std::uint32_t seed);

Bytes concat(const Bytes& a, const Bytes& b);
std::string asString(const Bytes& bytes);

}  // namespace salvor_fixtures
