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
    // only while the word would still fit.
    void add_to_word(char16_t ch)
    {
        if (!m_word_kept)
            return;
        m_word_bytes += utf8_bytes_added(ch);
        m_word_last = ch;
        if (m_word_bytes < m_words_room)  // room for the blank before the word, too
            word.append(ch);
        else
            m_word_kept = false;
    }
    // A hit of the word: when it fits, adds the blank before it to `matched`, takes its room and
    // answers true (the word's units are then copied after the blank); else closes Words.
    bool begin_hit();
    void end_word();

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
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }

private:
    void convert_rest(const std::string& name);
    // What a unit adds to the UTF-8 form of the word: a surrogate pair takes four bytes, a lone
    // surrogate three (for U+FFFD).
    uint64_t utf8_bytes_added(char16_t ch) const
    {
        if (ch < 0x80)
            return 1;
        if (ch < 0x800)
            return 2;
        return is_low_surrogate(ch) && is_high_surrogate(m_word_last) ? 1 : 3;
    }

    bool m_started = false;
    bool m_changed = false;
    const uint8_t* m_text = nullptr;
    size_t m_text_size = 0;
    size_t m_text_cursor = 0;
    std::unique_ptr<code_page_rest> m_rest;
    size_t m_rest_cursor = 0;
    uint64_t m_words_room;      // bytes Words may still take; 0 once a hit did not fit
    uint64_t m_word_bytes = 0;  // the UTF-8 bytes of the word being read
    char16_t m_word_last = 0;   // its last unit
    bool m_word_kept;           // every unit of the word is in `word`
    std::unique_ptr<code_page_rest> m_opening;
    size_t m_opening_offset = 0;  // where its next piece starts in the caller's text
};

}  // namespace wordform
