// The decode state of one scan: which decoding reads the text, the input the scanner reads (the
// caller's text, or the converted rest once a page declared a code page only ICU knows), and
// the texts of the word being read and of the scoring hits, the latter bounded.
#pragma once

#include "nif/wordform/src/char_tables.h"
#include "nif/wordform/src/charset_keys.h"
#include "nif/wordform/src/code_page_rest.h"
#include "nif/wordform/src/hit_text.h"
#include "nif/wordform/src/settings.h"
#include "nif/wordform/src/text_utils.h"
#include "nif/wordform/src/work_budget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace wordform {

class ProcContext {
public:
    // `charset`: the caller's charset name; when not empty it selects the decoding and the page
    // may not declare another. `jp_enabled`: Japanese splitting and the ICU code-page fallback.
    // `max_words_bytes`: the most UTF-8 bytes of Words, the hit text the caller gets.
    ProcContext(const std::string& charset, bool jp_enabled,
                uint64_t max_words_bytes = wordform_settings().max_words_bytes);
    ProcContext(const ProcContext&) = delete;
    ProcContext& operator=(const ProcContext&) = delete;

    // Selects the decoding of a charset name. `force` (a byte-order mark) applies it whatever
    // `sniff` says. A name outside the key table keeps the table decoding: before the scan has
    // started with the current table; after it with table_ansi, or, with jp_enabled, by reading
    // the rest of the text converted by ICU when ICU knows the name and it gives any text.
    void change_codepage(const std::string& name, bool force);

    const char_entry* table;
    decoding mode = decoding::table;
    int sniff = 1;     // in-page declarations may still change the decoding
    hit_text matched;  // " " and the word of every scoring hit that Words has room for
    hit_text word;     // the characters of the word being read, while Words may take it
    const bool jp_enabled;

    // Words takes the hits whole and in order, up to the first that would take it past
    // max_words_bytes; no hit after that one goes in. So `word` keeps the characters of a word
    // only while it could still fit: a word of as many units as Words has bytes left cannot, as
    // every unit takes a byte at least. Its UTF-8 bytes are counted only when it hits.
    void add_to_word(char16_t ch)
    {
        if (word.size() < m_words_room)
            word.append(ch);
    }
    // Counts the UTF-8 bytes of the word a hit would add, a few thousand units at a time, asking
    // `work` between them; false when the budget ran out first (call again to go on). Once the
    // word is known not to fit, the rest is not counted.
    bool measure_word(work_meter& work);
    // A hit of the word: when it fits, adds the blank before it to `matched`, takes its room and
    // answers true (the word's units are then copied after the blank); else closes Words.
    bool begin_hit();
    void end_word()
    {
        word.clear();
        m_word_bytes = 0;
        m_measured = 0;
        m_word_last = 0;
    }

    // Units of a hit's word measured or copied at once, and units per unit of work.
    static constexpr size_t hit_units_at_once = 16384;
    static constexpr size_t hit_units_per_work = 16;
    static constexpr size_t hit_work(size_t units)
    {
        return (units + hit_units_per_work - 1) / hit_units_per_work;
    }

    // The scanner's side: the caller's text (given again with each slice: it may have moved), the
    // start of the scan, the bytes it reads now, and a converted rest's next piece.
    void set_text(const uint8_t* text, size_t size)
    {
        m_text = text;
        m_text_size = size;
    }
    void start() { m_started = true; }
    const uint8_t* input() const { return m_rest ? m_rest->bytes() : m_text; }
    size_t& cursor() { return m_rest ? m_rest_cursor : m_text_cursor; }
    size_t input_end() const { return m_rest ? m_rest->byte_count() : m_text_size; }
    // The next piece of a converted rest: units to read, none yet, or the end of the text.
    code_page_rest::piece refill();
    // A code page only ICU knows was declared and its rest is being opened: nothing is read until
    // a piece gives the first units (then the rest is read from them) or the whole rest has given
    // none (then the text goes on with the table decoding).
    bool opening_rest() const { return m_opening != nullptr; }
    // Converts one more piece of the rest being opened.
    void open_rest_piece();
    // The caller's bytes [from, to).
    std::string text_bytes(size_t from, size_t to) const;
    // True once after the decoding or the input changed.
    bool take_change()
    {
        if (!m_changed)
            return false;
        m_changed = false;
        return true;
    }

private:
    void convert_rest(const std::string& name);
    // Counts up to `most` more units of the word; answers how many it counted.
    size_t measure(size_t most);
    bool word_whole() const { return word.size() < m_words_room; }

    bool m_started = false;
    bool m_changed = false;
    const uint8_t* m_text = nullptr;
    size_t m_text_size = 0;
    size_t m_text_cursor = 0;
    std::unique_ptr<code_page_rest> m_rest;
    size_t m_rest_cursor = 0;
    uint64_t m_words_room;      // bytes Words may still take; 0 once a hit did not fit
    uint64_t m_word_bytes = 0;  // the UTF-8 bytes of the word's first m_measured units
    size_t m_measured = 0;
    char16_t m_word_last = 0;  // the last unit measured
    std::unique_ptr<code_page_rest> m_opening;
    size_t m_opening_offset = 0;  // where its next piece starts in the caller's text
};

}  // namespace wordform
