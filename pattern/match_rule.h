#pragma once
// When a pattern counts as found at a position; shared by the trie and the table matcher.
#include <cstdint>

#include "pattern/fragment_set.h"

namespace pattern {

struct record_view {
    bool start_anchor;
    bool end_anchor;
    const std::uint32_t* prerequisites;
    std::uint32_t count;
};

// at_start: every byte so far was taken from the root on, so the state spells the whole
// text read. direct: the record sits on the state itself, not on one of its suffixes.
// A start-anchored pattern of one fragment must spell the text from its first byte; one of
// several fragments needs its first fragment seen as a prefix of the text, the rest anywhere.
inline bool record_accepted(const record_view& r, bool at_last, bool at_start, bool direct,
                            const scan_sets* sets)
{
    if (r.end_anchor && !at_last)
        return false;
    if (r.count == 0)
        return !r.start_anchor || (at_start && direct);
    if (!sets)
        return false;
    if (r.start_anchor && !sets->seen_at_start.contains(r.prerequisites[0]))
        return false;
    for (std::uint32_t i = 0; i < r.count; ++i)
        if (!sets->seen.contains(r.prerequisites[i]))
            return false;
    return true;
}

}  // namespace pattern
