/*
 * Sizes a base level from an expected word count. The slice count follows from the target
 * false-positive rate. The exponent follows from the per-slice rate and n. The byte count is 2^mb
 * bits per slice times the slice count, with -1 for levels outside 1..max_level_exponent or above
 * the caller's limit.
 */
#include "nif/bloomset/src/level_sizing.h"

#include <cmath>

namespace bloomset {

namespace {

// The target false-positive rate and the slice count that it implies.
constexpr double target_rate = 1e-11;

// log2(1e11) is about 36.54, so the count is 1 + 36 = 37.
double slice_count() { return 1.0 + std::trunc(std::log2(1.0 / target_rate)); }

}  // namespace

int level_exponent(uint64_t n)
{
    double const k = slice_count();
    double const p = std::pow(target_rate, 1.0 / k);
    // For n = 0, 1/n is infinite, the power is 0 and x is 1, so the exponent is 1.
    double const x = 1.0 - std::pow(1.0 - p, 1.0 / static_cast<double>(n));
    double const mb = 1.0 + std::trunc(-std::log2(x));
    // This also catches NaN, since any comparison with NaN is false.
    if (!(mb < 64.0))
        return 64;
    return static_cast<int>(mb);
}

int32_t level_bytes_for_exponent(int mb)
{
    double const m = static_cast<double>(int32_t(1) << mb);
    // For mb = 28, 2^28 / 8 * 37 = 1,241,513,984 bytes. For mb = 1, 2 / 8 * 37 = 9.25 truncates to
    // 9.
    return static_cast<int32_t>(std::trunc(m / 8 * slice_count()));
}

int64_t level_bytes(uint64_t n, int64_t limit_bytes)
{
    int const mb = level_exponent(n);
    if (mb < 1 || mb > max_level_exponent)
        return -1;
    int32_t const bytes = level_bytes_for_exponent(mb);
    return bytes > limit_bytes ? -1 : bytes;
}

}  // namespace bloomset
