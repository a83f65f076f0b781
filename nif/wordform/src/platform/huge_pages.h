// Large buffers that are written whole (dictionary bytes read from a file or binary, loaded
// levels) fault in 2 MiB pages rather than 4 KiB ones where the system offers them: page faults
// are dear, and such a buffer commits all its memory anyway. A hint only; where it is not
// honoured nothing changes.
#pragma once

#include <cstddef>

namespace wordform {

void prefer_huge_pages(void* start, size_t size);

}  // namespace wordform
