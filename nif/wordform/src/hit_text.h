// UTF-16 text kept in segments of fixed size, for the texts of a scan that grow with the page:
// the word being read and the text of the scoring hits. Appending never moves what is already
// there, so a very long word or hit text is not copied over and over in single slices; and the
// hit text is read back from its end as UTF-8 a piece at a time, as the answer's list is made
// from its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wordform {

class hit_text {
public:
    void append(char16_t unit)
    {
        if (m_tail == m_tail_end)
            add_segment();
        *m_tail++ = unit;
        ++m_size;
    }
    void append(const std::u16string& units);
    // Appends text[from, from + count).
    void append(const hit_text& text, size_t from, size_t count);
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Empties the text and keeps its segments for the next one: a text that grew long once does
    // not fault its pages in again, and the next text starts in the first segment straight away
    // (the word being read is emptied at every word's end).
    void clear()
    {
        m_size = 0;
        m_tail = m_segments.empty() ? nullptr : m_segments.front().get();
        m_tail_end = m_tail == nullptr ? nullptr : m_tail + segment_units;
    }
    // Frees up to `count` segments that hold nothing; false once none is left. Memory that was
    // written is dear to give back, so a scan frees it a few segments at a time.
    bool free_segments(size_t count);
    std::u16string str() const;
    // The UTF-8 bytes that units [from, from + count) take in the form reverse_utf8 gives: a
    // surrogate pair four, a lone surrogate three (U+FFFD). `last` is the unit before `from` (0
    // for none) and is left as the last unit counted.
    uint64_t utf8_bytes(size_t from, size_t count, char16_t& last) const;

    // UTF-8 of the text from its end backwards, the same bytes wstrtoutf8 gives read in reverse:
    // a surrogate pair gives its four bytes, a lone surrogate those of U+FFFD.
    class reverse_utf8 {
    public:
        explicit reverse_utf8(const hit_text& text) : m_text(text), m_next(text.size()) {}
        // The next byte from the end; false when there is none left.
        bool next(uint8_t& byte);

    private:
        const hit_text& m_text;
        size_t m_next;  // units before this one are not yet read
        uint8_t m_pending[4];
        int m_left = 0;  // bytes of m_pending not yet given, given from the last
    };

private:
    static constexpr size_t segment_units = size_t(1) << 15;

    char16_t unit_at(size_t i) const { return m_segments[i / segment_units][i % segment_units]; }
    void add_segment();

    std::vector<std::unique_ptr<char16_t[]>> m_segments;
    size_t m_size = 0;
    char16_t* m_tail = nullptr;  // where the next unit goes, in the last segment in use
    char16_t* m_tail_end = nullptr;
};

}  // namespace wordform
