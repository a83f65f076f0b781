// The byte count of a base level sized for an expected number of words. Stored lists and
// their readers rely on these exact sizes.
#pragma once

#include <cstdint>

namespace bloomset {

// The largest exponent whose byte count fits a signed 32-bit count (1,241,513,984 bytes).
constexpr int max_level_exponent = 28;
constexpr int64_t largest_level_bytes = 1241513984;

// The exponent Mb for n words (1 for n = 0 and 1); values above max_level_exponent are
// reported as they come, capped at 64.
int level_exponent(uint64_t n);

// The byte count of a level with exponent mb (1 <= mb <= max_level_exponent).
int32_t level_bytes_for_exponent(int mb);

// The byte count of a level for n words, or -1 when it would exceed limit_bytes or the
// largest level that the sizing can represent.
int64_t level_bytes(uint64_t n, int64_t limit_bytes = largest_level_bytes);

}  // namespace bloomset
