#pragma once
// The checks a loaded tree file passes before its tables are used.
#include <cstdint>
#include <vector>

#include "pattern/acism.h"

namespace pattern {

// Throws AcismInvalid when a symbol code, a cell or a word list could make a scan read
// outside the tables, or when a failure link does not lead strictly towards the root (a
// cycle would make each byte of a scan walk it). Gives every state a scan can reach, breadth
// first from the root, so each comes after its failure state.
std::vector<std::uint32_t> validate_tree(const acism& m);

}  // namespace pattern
