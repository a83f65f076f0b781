#include "nif/wordform/src/proc_context.h"

#include <algorithm>

namespace wordform {

ProcContext::ProcContext(const std::string& charset, bool jp)
    : table(table_of(byte_table::cp1252)), jp_enabled(jp)
{
    if (!charset.empty()) {
        change_codepage(charset, false);
        sniff = 0;
    }
}

void ProcContext::change_codepage(const std::string& name, bool force)
{
    if (!force && (sniff == 0 || name.empty()))
        return;
    m_changed = true;
    mode = decoding::table;
    if (const charset_target* target = find_charset(charset_key(name))) {
        if (target->selects_table)
            table = table_of(target->table);
        else
            mode = target->mode;
        return;
    }
    if (!m_started)
        return;
    if (!jp_enabled) {
        table = table_of(byte_table::ansi);
        return;
    }
    try {
        convert_rest(name);
    } catch (...) {
        table = table_of(byte_table::ansi);
        mode = decoding::table;
    }
}

// A name ICU does not know, or a rest that converts to nothing, leaves the table decoding with
// the current table.
void ProcContext::convert_rest(const std::string& name)
{
    if (m_rest)
        return;  // the input is converted once; a declaration applies only once anyway
    std::unique_ptr<code_page_rest> rest = code_page_rest::open(name);
    if (!rest)
        return;
    size_t offset = m_text_cursor;
    if (!rest->convert_next(m_text, m_text_size, offset))
        return;
    m_text_cursor = offset;
    m_rest = std::move(rest);
    m_rest_cursor = 0;
    table = table_of(byte_table::ansi);
    mode = decoding::utf16le;
}

bool ProcContext::refill()
{
    if (!m_rest || !m_rest->convert_next(m_text, m_text_size, m_text_cursor))
        return false;
    m_rest_cursor = 0;
    return true;
}

std::string ProcContext::text_bytes(size_t from, size_t to) const
{
    to = std::min(to, m_text_size);
    from = std::min(from, to);
    return std::string(reinterpret_cast<const char*>(m_text) + from, to - from);
}

}  // namespace wordform
