/*
 * Segments are allocated only when the tail reaches a segment's end, and they are kept across
 * clears. Copies and UTF-8 counts move in slices that never cross a segment boundary.
 */
#include "nif/wordform/src/hit_text.h"

#include "nif/wordform/src/text_utils.h"

#include <algorithm>
#include <cstring>

namespace wordform {

void hit_text::add_segment()
{
    // The tail is full only at a segment boundary, so this is the index the next unit lands in.
    // For example, size 32768 gives segment 1, which is reused if a clear kept it.
    const size_t in_use = m_size / segment_units;
    if (in_use == m_segments.size())
        m_segments.emplace_back(new char16_t[segment_units]);
    m_tail = m_segments[in_use].get();
    m_tail_end = m_tail + segment_units;
}

void hit_text::append(const std::u16string& units)
{
    for (char16_t u : units)
        append(u);
}

void hit_text::append(const hit_text& text, size_t from, size_t count)
{
    while (count > 0) {
        if (m_tail == m_tail_end)
            add_segment();
        const size_t offset = from % segment_units;
        // From 32760, with 20 units to copy and 100 free in the tail, n is 8; the next pass starts
        // at the source's next segment.
        const size_t n = std::min({count, segment_units - offset, size_t(m_tail_end - m_tail)});
        std::memcpy(m_tail, text.m_segments[from / segment_units].get() + offset,
                    n * sizeof(char16_t));
        m_tail += n;
        m_size += n;
        from += n;
        count -= n;
    }
}

bool hit_text::free_segments(size_t count)
{
    const size_t in_use = (m_size + segment_units - 1) / segment_units;
    // In use rounds up, so a part-filled segment is never freed. Size 40000 with 5 segments and
    // count 2 keeps max(2, 3) = 3, and true says a spare is left.
    const size_t keep = std::max(in_use, m_segments.size() - std::min(count, m_segments.size()));
    m_segments.resize(keep);
    if (m_segments.empty())
        m_tail = m_tail_end = nullptr;  // an empty text gave back the segment it was to start in
    return keep > in_use;
}

std::u16string hit_text::str() const
{
    std::u16string out;
    out.reserve(m_size);
    for (size_t i = 0; i < m_size; ++i)
        out += unit_at(i);
    return out;
}

uint64_t hit_text::utf8_bytes(size_t from, size_t count, char16_t& last) const
{
    uint64_t bytes = 0;
    while (count > 0) {
        const size_t offset = from % segment_units;
        const size_t n = std::min(count, segment_units - offset);
        const char16_t* units = m_segments[from / segment_units].get() + offset;
        for (size_t i = 0; i < n; ++i) {
            const char16_t u = units[i];
            // A low surrogate after a high one adds 1 to the high's 3, giving the pair its four
            // bytes.
            bytes += u < 0x80                                         ? 1
                     : u < 0x800                                      ? 2
                     : is_low_surrogate(u) && is_high_surrogate(last) ? 1
                                                                      : 3;
            last = u;
        }
        from += n;
        count -= n;
    }
    return bytes;
}

bool hit_text::reverse_utf8::next(uint8_t& byte)
{
    if (m_left == 0) {
        if (m_next == 0)
            return false;
        const char16_t u = m_text.unit_at(--m_next);
        uint32_t cp = u;
        // Read backwards, a pair shows its low unit first, so the high unit before it is taken
        // too.
        if (is_low_surrogate(u) && m_next > 0 && is_high_surrogate(m_text.unit_at(m_next - 1)))
            cp = surrogate_pair(m_text.unit_at(--m_next), u);
        else if (is_high_surrogate(u) || is_low_surrogate(u))
            cp = 0xFFFD;
        // The bytes in writing order; given back from the last.
        m_left = static_cast<int>(utf8_of(cp, m_pending));
    }
    byte = m_pending[--m_left];
    return true;
}

}  // namespace wordform
