/*
 * Finds where the deflate data of a gzip member begins by skipping the fixed ten bytes and then
 * each optional field that the flags byte announces, in the layout's order: extra field, name,
 * comment, header CRC. Each step is clamped to the bytes present, so a header cut short yields
 * `len` and nothing past it is read. skip_gzip_header applies that length to a zlib stream's
 * input.
 */
#include "ports/salvor/GzipHeader.h"

#include <algorithm>
#include <cstring>

namespace salvor {
namespace {

constexpr std::size_t kFixedHeader = 10;
constexpr std::size_t kFlagsOffset = 3;
constexpr unsigned char kFlagHcrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;

// Position just past the zero byte that ends a text field starting at `pos`.
std::size_t skipZeroTerminated(const unsigned char* data, std::size_t pos, std::size_t len)
{
    // With `pos` equal to `len` the search covers nothing, and the field counts as unterminated.
    const void* zero = std::memchr(data + pos, 0, len - pos);
    if (zero == nullptr) {
        return len;
    }
    return static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data) + 1;
}

std::size_t skipExtraField(const unsigned char* data, std::size_t pos, std::size_t len)
{
    if (len - pos < 2) {
        return len;  // XLEN itself is missing: nothing after it can be located
    }
    // XLEN is little-endian: bytes 0x05 0x01 give 261.
    const std::size_t xlen = data[pos] + 256u * data[pos + 1];
    pos += 2;
    return pos + std::min(xlen, len - pos);
}

}  // namespace

std::size_t gzipHeaderLength(const unsigned char* data, std::size_t len)
{
    // With four bytes or fewer, no flags byte is read and only the fixed part counts.
    const unsigned char flags = len > kFlagsOffset ? data[kFlagsOffset] : 0;
    std::size_t pos = std::min(kFixedHeader, len);
    if (flags & kFlagExtra) {
        pos = skipExtraField(data, pos, len);
    }
    if (flags & kFlagName) {
        pos = skipZeroTerminated(data, pos, len);
    }
    if (flags & kFlagComment) {
        pos = skipZeroTerminated(data, pos, len);
    }
    if (flags & kFlagHcrc) {
        pos += std::min<std::size_t>(2, len - pos);
    }
    return pos;
}

bool startsWithGzipMagic(const unsigned char* data, std::size_t len)
{
    return len >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

}  // namespace salvor

void skip_gzip_header(z_stream_s* strm)
{
    const std::size_t skipped = salvor::gzipHeaderLength(strm->next_in, strm->avail_in);
    strm->next_in += skipped;
    strm->avail_in -= static_cast<uInt>(skipped);
}
