/*
 * Counts how often each byte occurs in the patterns and turns the counts into symbol codes.
 * add_sym raises a count, build hands out codes from kFirstSymbolCode upward by falling frequency,
 * and code and get_map read the codes, so build must run first.
 */
#include "pattern/sym_map.h"

#include <algorithm>
#include <cstring>

namespace pattern {

sym_map::sym_map()
{
    for (unsigned i = 0; i < freqs_.size(); ++i)
        freqs_[i] = freq{static_cast<std::uint8_t>(i), 0};
}

void sym_map::build()
{
    std::array<freq, 256> sorted = freqs_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const freq& a, const freq& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.byte < b.byte;
    });
    codes_.fill(0);
    next_code_ = kFirstSymbolCode;
    for (const freq& f : sorted) {
        // A byte absent from every pattern keeps code 0, so for "aab" the codes are a=3, b=4 and
        // next_code ends at 5.
        if (f.count == 0)
            continue;
        codes_[f.byte] = static_cast<unsigned short>(next_code_);
        ++next_code_;
    }
}

void sym_map::get_map(unsigned short* out) const
{
    std::memcpy(out, codes_.data(), sizeof(unsigned short) * codes_.size());
}

}  // namespace pattern
