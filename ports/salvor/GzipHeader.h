#pragma once
// Gzip member headers (RFC 1952) in front of raw deflate data.

#include <cstddef>
#include <zlib.h>

namespace salvor {

// Length of the gzip member header at the start of `data`, never more than `len`.
// The magic bytes, method and reserved flags are not examined: a body handed to the
// salvager is taken to start with a header. A header cut short ends at `len`.
std::size_t gzipHeaderLength(const unsigned char* data, std::size_t len);

// True when `data` starts with the two magic bytes of a gzip member.
bool startsWithGzipMagic(const unsigned char* data, std::size_t len);

}  // namespace salvor

// Moves the stream's input past a gzip member header; the stream is left with no
// input when the header is longer than the bytes it holds.
void skip_gzip_header(z_stream_s* strm);
