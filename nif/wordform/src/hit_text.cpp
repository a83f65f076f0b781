#include "nif/wordform/src/hit_text.h"

namespace wordform {
namespace {

bool high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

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
        if (low_surrogate(u) && m_next > 0 && high_surrogate(unit_at(m_next - 1))) {
            cp = 0x10000 + ((uint32_t(unit_at(--m_next)) - 0xD800) << 10) + (uint32_t(u) - 0xDC00);
        } else if (high_surrogate(u) || low_surrogate(u)) {
            cp = 0xFFFD;
        }
        // The bytes in writing order; given back from the last.
        if (cp < 0x80) {
            m_pending[0] = uint8_t(cp);
            m_left = 1;
        } else if (cp < 0x800) {
            m_pending[0] = uint8_t(0xC0 | (cp >> 6));
            m_pending[1] = uint8_t(0x80 | (cp & 0x3F));
            m_left = 2;
        } else if (cp < 0x10000) {
            m_pending[0] = uint8_t(0xE0 | (cp >> 12));
            m_pending[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            m_pending[2] = uint8_t(0x80 | (cp & 0x3F));
            m_left = 3;
        } else {
            m_pending[0] = uint8_t(0xF0 | (cp >> 18));
            m_pending[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
            m_pending[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            m_pending[3] = uint8_t(0x80 | (cp & 0x3F));
            m_left = 4;
        }
    }
    byte = m_pending[--m_left];
    return true;
}

}  // namespace wordform
