/*
 * Keeps a scan's decoding state and its output budget. change_codepage applies a charset
 * declaration, either as a byte table or as a decoding mode. A name not in the table set either
 * falls back to the ansi table or, with Japanese splitting on and the scan started, opens an ICU
 * converter for the rest of the text. The scan then calls open_rest_piece until the converter
 * yields units, which switches the scan to UTF-16LE over the converted text. measure, measure_word
 * and begin_hit charge each hit word, in UTF-8 bytes plus one space, against m_words_room.
 */
#include "nif/wordform/src/proc_context.h"

#include <algorithm>

namespace wordform {

ProcContext::ProcContext(const std::string& charset, bool jp, uint64_t max_words_bytes)
    : table(table_of(byte_table::cp1252)), jp_enabled(jp), m_words_room(max_words_bytes)
{
    if (!charset.empty()) {
        // Applied unforced, while sniff still holds its initial value. Setting sniff to 0
        // afterwards makes change_codepage ignore every later unforced declaration.
        change_codepage(charset, false);
        sniff = 0;
    }
}

void ProcContext::change_codepage(const std::string& name, bool force)
{
    if (!force && (sniff == 0 || name.empty()))
        return;
    // Set on every path past this point, including the fallbacks below that leave the table as it
    // was.
    m_changed = true;
    // Reset to table mode first; a target that selects a table keeps that mode.
    mode = decoding::table;
    if (const charset_target* target = find_charset(charset_key(name))) {
        if (target->selects_table)
            table = table_of(target->table);
        else
            mode = target->mode;
        return;
    }
    // Before the scan has started, an unknown name leaves the current table in place.
    if (!m_started)
        return;
    if (!jp_enabled) {
        table = table_of(byte_table::ansi);
        return;
    }
    try {
        convert_rest(name);
    } catch (...) {
        // A converter that fails to open falls back to table decoding with ansi.
        table = table_of(byte_table::ansi);
        mode = decoding::table;
    }
}

// A name ICU does not know, or a rest that converts to nothing, leaves the table decoding with
// the current table. The rest is converted a piece at a time by the scan (open_rest_piece).
void ProcContext::convert_rest(const std::string& name)
{
    if (m_rest || m_opening)
        return;  // the input is converted once; a declaration applies only once anyway
    m_opening = code_page_rest::open(name);
    // Conversion starts at the byte where the scan currently stands.
    m_opening_offset = m_text_cursor;
}

void ProcContext::open_rest_piece()
{
    // `units` switches decoding to the converted text. `done` means nothing converted, and the
    // current table stays. `nothing_yet` leaves the opener for another call.
    switch (m_opening->convert_next(m_text, m_text_size, m_opening_offset)) {
    case code_page_rest::piece::units:
        m_text_cursor = m_opening_offset;
        m_rest = std::move(m_opening);
        m_rest_cursor = 0;
        table = table_of(byte_table::ansi);
        mode = decoding::utf16le;
        m_changed = true;
        break;
    case code_page_rest::piece::done:
        m_opening.reset();
        break;
    case code_page_rest::piece::nothing_yet:
        break;
    }
}

code_page_rest::piece ProcContext::refill()
{
    if (!m_rest)
        return code_page_rest::piece::done;
    const code_page_rest::piece p = m_rest->convert_next(m_text, m_text_size, m_text_cursor);
    // Each new piece is read from its start.
    m_rest_cursor = 0;
    return p;
}

size_t ProcContext::measure(size_t most)
{
    // Zero once the room is used up, or while the word is not whole; this is what ends
    // measure_word's loop.
    if (!word_whole() || m_word_bytes >= m_words_room)
        return 0;
    // With most 64, a word of 100 units and 80 already measured, 20 units are measured.
    const size_t n = std::min(most, word.size() - m_measured);
    m_word_bytes += word.utf8_bytes(m_measured, n, m_word_last);
    m_measured += n;
    return n;
}

bool ProcContext::measure_word(work_meter& work)
{
    // False only when the budget runs out part way through the word; a later call resumes from
    // m_measured.
    while (size_t n = measure(hit_units_at_once)) {
        work.add(hit_work(n));
        if (m_measured < word.size() && work.spent())
            return false;
    }
    return true;
}

bool ProcContext::begin_hit()
{
    measure(SIZE_MAX);
    // Emptying the room makes every later hit fail too.
    if (!word_whole() || m_word_bytes >= m_words_room) {
        m_words_room = 0;
        return false;
    }
    matched.append(u' ');
    // The word's bytes plus one for the space: a room of 100 and a 10-byte word leave 89.
    m_words_room -= m_word_bytes + 1;
    return true;
}

std::string ProcContext::text_bytes(size_t from, size_t to) const
{
    // Both ends are clamped to the text, so an offset past its end gives a shorter or empty
    // string.
    to = std::min(to, m_text_size);
    from = std::min(from, to);
    return std::string(reinterpret_cast<const char*>(m_text) + from, to - from);
}

}  // namespace wordform
