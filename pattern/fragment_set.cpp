/*
 * Sizes and clears the per-scan fragment bitsets and lends each thread one reusable pair of them.
 * A lease takes the thread's pair unless it is already lent, then allocates a private pair; its
 * destructor empties whichever pair it used.
 */
#include "pattern/fragment_set.h"

namespace pattern {

void fragment_set::reserve(std::uint32_t max_id)
{
    // Rounds up to whole words, so max_id 65 needs 2; the set only grows.
    const std::size_t words = (std::size_t{max_id} + 63) / 64;
    if (words > words_.size())
        words_.resize(words, 0);
}

void fragment_set::clear()
{
    for (std::uint32_t w : touched_)
        words_[w] = 0;
    touched_.clear();
}

namespace {

struct thread_sets {
    scan_sets sets;
    bool busy = false;
};

thread_local thread_sets t_sets;

}  // namespace

scan_sets_lease::scan_sets_lease(std::uint32_t max_id)
{
    if (t_sets.busy) {
        own_ = std::make_unique<scan_sets>();
        sets_ = own_.get();
    } else {
        sets_ = &t_sets.sets;
        t_sets.busy = true;
        borrowed_ = true;
    }
    try {
        sets_->seen.reserve(max_id);
        sets_->seen_at_start.reserve(max_id);
    } catch (...) {
        if (borrowed_)
            t_sets.busy = false;
        throw;
    }
}

scan_sets_lease::~scan_sets_lease()
{
    sets_->seen.clear();
    sets_->seen_at_start.clear();
    if (borrowed_)
        t_sets.busy = false;
}

}  // namespace pattern
