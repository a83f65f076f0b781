// The text of the scoring hits (" " and the word of every hit), kept in segments of fixed size:
// appending never moves what is already there, so a scan that collects a very long text does not
// copy it over and over in single slices; and it is read back from its end as UTF-8 a piece at a
// time, as the answer's list is made from its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wordform {

class hit_text {
public:
    void append(char16_t unit);
    void append(const std::u16string& units);
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear();
    std::u16string str() const;

    // UTF-8 of the text from its end backwards, the same bytes wstrtoutf8 gives read in reverse:
    // a surrogate pair gives its four bytes, a lone surrogate those of U+FFFD.
    class reverse_utf8 {
    public:
        explicit reverse_utf8(const hit_text& text) : m_text(text), m_next(text.size()) {}
        // The next byte from the end; false when there is none left.
        bool next(uint8_t& byte);

    private:
        char16_t unit_at(size_t i) const;

        const hit_text& m_text;
        size_t m_next;  // units before this one are not yet read
        uint8_t m_pending[4];
        int m_left = 0;  // bytes of m_pending not yet given, given from the last
    };

private:
    static constexpr size_t segment_units = size_t(1) << 15;

    std::vector<std::unique_ptr<char16_t[]>> m_segments;
    size_t m_size = 0;
};

}  // namespace wordform
