// Private anonymous mappings for large decoded contents. A few released blocks are kept for the
// next large content, so that a stream of big attachments does not pay for fresh zeroed pages
// (a mapping call, a page-table fill and an unmapping) with every message.
#pragma once

#include <cstddef>

namespace mime {

struct MappedBlock {
    unsigned char* data = nullptr;
    size_t size = 0;  // the whole mapping, at least what was asked for
};

// A block of at least `size` bytes; data is null when no memory can be had.
MappedBlock takeMappedBlock(size_t size);
// Keeps the block for reuse while the cache has room, else unmaps it.
void releaseMappedBlock(const MappedBlock& block);

}  // namespace mime
