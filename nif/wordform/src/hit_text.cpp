#include "nif/wordform/src/hit_text.h"

#include "nif/wordform/src/text_utils.h"

namespace wordform {

void hit_text::append(char16_t unit)
{
    if (m_size == m_segments.size() * segment_units)
        m_segments.emplace_back(new char16_t[segment_units]);
    m_segments[m_size / segment_units][m_size % segment_units] = unit;
    ++m_size;
}

void hit_text::append(const std::u16string& units)
{
    for (char16_t u : units)
        append(u);
}

void hit_text::clear()
{
    m_segments.clear();
    m_size = 0;
}

std::u16string hit_text::str() const
{
    std::u16string out;
    out.reserve(m_size);
    for (size_t i = 0; i < m_size; ++i)
        out += m_segments[i / segment_units][i % segment_units];
    return out;
}

char16_t hit_text::reverse_utf8::unit_at(size_t i) const
{
    return m_text.m_segments[i / segment_units][i % segment_units];
}

bool hit_text::reverse_utf8::next(uint8_t& byte)
{
    if (m_left == 0) {
        if (m_next == 0)
            return false;
        const char16_t u = unit_at(--m_next);
        uint32_t cp = u;
        if (is_low_surrogate(u) && m_next > 0 && is_high_surrogate(unit_at(m_next - 1)))
            cp = surrogate_pair(unit_at(--m_next), u);
        else if (is_high_surrogate(u) || is_low_surrogate(u))
            cp = 0xFFFD;
        // The bytes in writing order; given back from the last.
        m_left = static_cast<int>(utf8_of(cp, m_pending));
    }
    byte = m_pending[--m_left];
    return true;
}

}  // namespace wordform
