// What nobody in wordform_nif uses any more, given back in steps (Common/memory/Reaper.h):
// dictionaries whose last owner let them go (a scan may hold one after its category is gone), the
// records of an emptied registry, the bytes gathered for a load, the blocks of a build that did
// not end. Large buffers have their pages given back a piece at a time before they are freed, by
// the library's own thread (Common/memory/ReaperThread.h) as soon as they are queued, and by the
// calls with what is left of their slices.
#pragma once

#include "nif/wordform/src/dictionary.h"
#include "nif/wordform/src/work_budget.h"

#include "Common/memory/Reaper.h"
#include "Common/memory/ReaperThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace wordform {

// Something dropped, given back by the reaper.
class dropped {
public:
    virtual ~dropped() = default;
    virtual bool cheap_to_free() const = 0;
    // Gives back about `most` bytes' worth; true once what is left costs little to delete.
    virtual bool release_some(size_t most) = 0;
    // The bytes it holds, as the reaper counts them while it waits.
    virtual size_t held_bytes() const = 0;
};

using reaper = Utils::Reaper<dropped, 256 * 1024>;
// Each loaded instance holds a user of the thread (library_state.h).
using reaper_thread = Utils::ReaperThread<reaper>;

// Hands `item` to the reaper (null: nothing). Throws nothing.
void queue(dropped* item) noexcept;

// A new empty dictionary whose last owner hands it to the reaper.
std::shared_ptr<dict_t> new_dict();
// Levels of a dictionary never finished. Throws nothing.
void give_back(std::vector<dict_bloom_field_t>&& levels) noexcept;
// Bytes no longer needed. Throws nothing.
void give_back(std::vector<unsigned char>&& bytes) noexcept;
// Blocks of allocate_block (platform/memory_blocks.h) with their sizes. Throws nothing.
void give_back(std::vector<std::pair<uint8_t*, size_t>>&& blocks) noexcept;

// Gives back what waits while the budget lasts (a piece at least); true once nothing waits.
bool reap(work_budget& budget);

// Gives back what waits while more than `bound` bytes do and the budget lasts: true once no more
// than `bound` wait. A job takes no more memory before it is so: the queue stays bounded however
// fast jobs drop what they hold, also when the library's thread gets little of the processor.
bool dropped_within(uint64_t bound, work_budget& budget);

// Gives the pages of a buffer's bytes from `done` on back to the system, up to about `most` bytes
// (a piece ends on a page boundary, so that the next one begins on one); `done` moves on. Answers
// the bytes passed over.
size_t release_pages(const void* data, size_t size, size_t& done, size_t most);

}  // namespace wordform
