#include "charset/converters/Utf8Ceiling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace charset {

namespace {

// Whether any of eight bytes is F0 or above (its top four bits set): rare outside emoji, so
// most of a text is passed over a word at a time.
bool anyFourByteLead(const unsigned char* p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return (x & (x << 1) & (x << 2) & (x << 3) & 0x8080808080808080ull) != 0;
}

bool beyondCeiling(const unsigned char* p, const unsigned char* end)
{
    return (*p > 0xF4 && *p <= 0xFD) || (*p == 0xF4 && p + 1 < end && p[1] >= 0x90 && p[1] <= 0xBF);
}

const unsigned char* firstBeyondCeiling(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        if (end - p >= 8 && !anyFourByteLead(p)) {
            p += 8;
            continue;
        }
        for (const unsigned char* stop = std::min(p + 8, end); p < stop; ++p)
            if (beyondCeiling(p, end))
                return p;
    }
    return end;
}

}  // namespace

Step Utf8CeilingDecoder::decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
                                std::size_t& outLeft)
{
    const unsigned char* const end = in + inLeft;
    if (end != m_end || in > m_beyond) {
        m_end = end;
        m_beyond = firstBeyondCeiling(in, end);
    }
    if (in == m_beyond && in < end)
        return Step::Invalid;
    std::size_t window = static_cast<std::size_t>(m_beyond - in);
    const std::size_t rest = inLeft - window;
    const Step step = m_inner->decode(in, window, out, outLeft);
    inLeft = window + rest;
    // Input held back short of the form, or the form itself, is a sequence that form breaks.
    if (rest > 0 && (step == Step::Done || step == Step::Incomplete))
        return Step::Invalid;
    return step;
}

}  // namespace charset
