// The large blocks of the library: Bloom levels, dictionary bytes, the words of a list being
// built. Large blocks come straight from anonymous mappings: their zero pages cost nothing until
// written (a level of 6.5 MB holding a few words commits a few pages), no allocator zeroes them
// by writing every page, and giving one back neither waits for nor leaves work to the allocator.
// A block that is written whole (loaded levels, gathered dictionary bytes) is left unset, and its
// writers make the pages of each piece present with one call before writing it. It asks for no
// huge pages: the first write to one zeroes 2 MiB at once, and where memory is fragmented the
// kernel compacts it first, work that no slice of a NIF call can cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wordform {

enum class block_fill { zeroed, written_whole };

// Null when the memory cannot be had. `bytes` must not be 0.
uint8_t* allocate_block(size_t bytes, block_fill fill);
// `bytes` as allocated.
void release_block(uint8_t* memory, size_t bytes);

}  // namespace wordform
