// A category dictionary and the registry's record of a category.
#pragma once

#include "nif/wordform/src/bloom_level.h"

#include "Common/codec/guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wordform {

struct dict_t {
    std::string ver = "1.0";          // carried, never interpreted
    std::vector<int32_t> tresh_hold;  // indexed by a record's priority
    // When the first level has weight 0 it is the prefix level, which holds the single words of
    // the phrases of two or more words and never scores.
    std::vector<dict_bloom_field_t> lvl;

    bool has_prefix_level() const { return !lvl.empty() && lvl.front().weight == 0; }
    // The threshold list's entry at `priority` when there is one, else the priority itself.
    int32_t threshold_for(int32_t priority) const
    {
        return priority >= 0 && size_t(priority) < tresh_hold.size() ? tresh_hold[size_t(priority)]
                                                                     : priority;
    }
};

struct PortCategory {
    guid_t guid;  // the registry key is the identity; zero for loaded dictionaries
    // For a loaded dictionary the priority index (0 high, 1 normal, 2 low), for a built one the
    // threshold it was given.
    int32_t priority = 0;
    std::shared_ptr<const dict_t> dict;
};

// The priority index of a priority name: "high" 0, "low" 2, any other 1.
int32_t priority_of(const std::string& name);

}  // namespace wordform
