// The large blocks of the library: Bloom levels, dictionary bytes, the words of a list being
// built. Large blocks come straight from anonymous mappings: their zero pages cost nothing until
// written (a level of 6.5 MB holding a few words commits a few pages), no allocator zeroes them
// by writing every page, and giving one back neither waits for nor leaves work to the allocator.
// A block that is written whole at once (loaded levels, gathered dictionary bytes) asks for 2 MiB
// pages where the system offers them: page faults are dear, and such a block commits all its
// memory anyway.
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
