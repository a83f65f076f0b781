// Terms made by term_to_binary(T, [compressed]): the tag 80, the size of the term once inflated
// (4 bytes, big-endian) and the term's bytes in zlib form.
#pragma once

#include <cstddef>
#include <vector>

namespace ipc_compressed {

const unsigned char kTag = 80;

enum class Inflated { ok, too_large, malformed };

// Inflates the compressed term at `bytes` (its tag first) into `term`, which gets exactly the
// size the term states. too_large, nothing allocated, when that size exceeds `maxSize`;
// malformed when the header is cut short, the size is more than deflate can make of the data
// (nothing allocated then either), the data do not inflate, or they inflate to another size
// than stated. Large buffers come from Utils::ByteBuffers.
Inflated inflateTerm(const unsigned char* bytes, size_t length, size_t maxSize,
                     std::vector<unsigned char>& term);

}  // namespace ipc_compressed
