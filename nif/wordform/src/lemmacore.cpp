#include "nif/wordform/src/lemmacore.h"

#include <cstring>

namespace wordform {
namespace {

// What a decoding answers besides an entry (entries are never negative).
constexpr char_entry scan_ends = -1;  // a character cut off by the end, or the stop decoding
constexpr char_entry dropped = -2;    // bytes consumed, no character

constexpr char16_t no_unit = 0xFFFD;

struct decode_tables {
    const char_entry* table;
    const char_entry* ansi;
    const char_entry* unicode;
};

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

char_entry utf16_entry(const decode_tables& t, char16_t u)
{
    return u < 0x80 ? t.ansi[u] : t.unicode[u];
}

// Each decoding takes the character at in[cur] (cur < end), moves cur past its bytes, sets
// `unit` to its UTF-16 unit before folding and answers its entry.
template <decoding mode>
char_entry decode(const uint8_t* in, size_t& cur, size_t end, const decode_tables& t,
                  char16_t& unit);

template <>
char_entry decode<decoding::table>(const uint8_t* in, size_t& cur, size_t, const decode_tables& t,
                                   char16_t& unit)
{
    const uint8_t b0 = in[cur++];
    const char_entry e = t.table[b0];
    // A table gives no character for a byte without an entry: ASCII stands for itself.
    unit = e != 0 ? entry_char(e) : b0 < 0x80 ? char16_t(b0) : no_unit;
    return e;
}

template <>
char_entry decode<decoding::utf8>(const uint8_t* in, size_t& cur, size_t end,
                                  const decode_tables& t, char16_t& unit)
{
    const uint8_t b0 = in[cur++];
    if (b0 < 0x80) {
        unit = b0;
        return t.ansi[b0];
    }
    if (b0 < 0xC0) {
        unit = no_unit;
        return 0;
    }
    if (b0 < 0xE0) {
        if (cur >= end)
            return scan_ends;
        const uint8_t b1 = in[cur++];
        if (!continuation(b1))
            return dropped;
        unit = char16_t(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        return t.unicode[unit];
    }
    if (end - cur < 2)
        return scan_ends;
    const uint8_t b1 = in[cur++];
    if (!continuation(b1))
        return dropped;
    const uint8_t b2 = in[cur++];
    if (!continuation(b2))
        return dropped;
    const uint32_t cp = (uint32_t(b0 & 0x1F) << 12) | (uint32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (cp > 0xFFFF)
        return dropped;  // every four-byte form; its last byte then reads on its own
    unit = char16_t(cp);
    return t.unicode[unit];
}

template <>
char_entry decode<decoding::utf16le>(const uint8_t* in, size_t& cur, size_t end,
                                     const decode_tables& t, char16_t& unit)
{
    const uint8_t b0 = in[cur++];
    if (cur >= end)
        return scan_ends;
    unit = char16_t(b0 | (in[cur++] << 8));
    return utf16_entry(t, unit);
}

template <>
char_entry decode<decoding::utf16be>(const uint8_t* in, size_t& cur, size_t end,
                                     const decode_tables& t, char16_t& unit)
{
    const uint8_t b0 = in[cur++];
    if (cur >= end)
        return scan_ends;
    unit = char16_t((b0 << 8) | in[cur++]);
    return utf16_entry(t, unit);
}

// Little-endian four-byte units; one beyond 16 bits is dropped.
template <>
char_entry decode<decoding::ucs4>(const uint8_t* in, size_t& cur, size_t end,
                                  const decode_tables& t, char16_t& unit)
{
    const uint8_t b0 = in[cur++];
    if (end - cur < 3)
        return scan_ends;
    const uint8_t b1 = in[cur], b2 = in[cur + 1], b3 = in[cur + 2];
    cur += 3;
    if ((b2 | b3) != 0)
        return dropped;
    unit = char16_t(b0 | (b1 << 8));
    return t.unicode[unit];
}

template <>
char_entry decode<decoding::stop>(const uint8_t*, size_t& cur, size_t, const decode_tables&,
                                  char16_t&)
{
    ++cur;
    return scan_ends;
}

bool is_hex_letter(char16_t ch) { return ch >= u'a' && ch <= u'f'; }

}  // namespace

char_entry sp_convert(uint64_t hash)
{
    switch (hash) {
    case fnv_ascii("auml"):
        return make_entry(0x00E4, class_letter);
    case fnv_ascii("szlig"):
        return make_entry(0x00DF, class_letter);
    case fnv_ascii("uuml"):
        return make_entry(0x00FC, class_letter);
    case fnv_ascii("ouml"):
        return make_entry(0x00F6, class_letter);
    default:
        return 0;
    }
}

lemmacore_scan::lemmacore_scan(CProcCategories& cats, ProcContext& ctx, size_t max_run_units,
                               size_t per_question)
    : m_cats(cats), m_ctx(ctx), m_max_run_units(max_run_units == 0 ? 1 : max_run_units),
      m_work(per_question)
{
}

bool lemmacore_scan::step(const uint8_t* text, size_t size, work_budget& budget)
{
    if (m_ended)
        return true;
    m_ctx.set_text(text, size);
    m_work.use(budget);
    if (!run_waiting())
        return false;
    if (m_ended || m_text_done) {
        m_ended = true;
        return true;
    }
    if (!m_started) {
        m_started = true;
        m_ctx.start();
        if (!sniff()) {
            m_ended = true;
            return true;
        }
        m_ctx.take_change();
    }
    for (;;) {
        // Every piece of a converted rest asks the budget, also one that gives nothing.
        if (m_ctx.opening_rest()) {
            m_ctx.open_rest_piece();
            if (budget.spent())
                return false;
            continue;
        }
        stop s = stop::ended;
        switch (m_ctx.mode) {
        case decoding::table:
            s = run<decoding::table>();
            break;
        case decoding::utf8:
            s = run<decoding::utf8>();
            break;
        case decoding::utf16le:
            s = run<decoding::utf16le>();
            break;
        case decoding::utf16be:
            s = run<decoding::utf16be>();
            break;
        case decoding::ucs4:
            s = run<decoding::ucs4>();
            break;
        case decoding::stop:
            s = run<decoding::stop>();
            break;
        }
        if (s == stop::spent)
            return false;
        if (s == stop::ended) {
            m_ended = true;
            return true;
        }
        if (s == stop::changed)
            continue;
        if (m_ctx.refill() != code_page_rest::piece::done) {
            if (budget.spent())
                return false;
            continue;
        }
        end_of_text();
        if (!m_ended && !m_waiting.empty()) {
            m_text_done = true;
            return false;
        }
        m_ended = true;
        return true;
    }
}

template <decoding mode>
lemmacore_scan::stop lemmacore_scan::run()
{
    const decode_tables t{m_ctx.table, table_of(byte_table::ansi), unicode_classes()};
    const uint8_t* const in = m_ctx.input();
    size_t& cur = m_ctx.cursor();
    const size_t end = m_ctx.input_end();
    while (cur < end) {
        m_work.add(1);
        if (m_work.spent())
            return stop::spent;
        const size_t pos = cur;
        char16_t unit = no_unit;
        const char_entry e = decode<mode>(in, cur, end, t, unit);
        if (e < 0) {
            if (e == scan_ends)
                return stop::ended;
            continue;
        }
        // Letters, most of a text, without the call that dispatches the other classes.
        const bool go_on = entry_class(e) == class_letter && !m_in_ref
                               ? letter(entry_char(e), unit, pos)
                               : handle(e, unit, pos);
        if (!go_on)
            return stop::ended;
        if (!m_waiting.empty())
            return stop::spent;
        if (m_ctx.take_change())
            return stop::changed;
    }
    return stop::input_done;
}

// A byte-order mark selects its decoding whatever the caller said and ends in-page
// declarations; a WOFF font is not scanned at all.
bool lemmacore_scan::sniff()
{
    const uint8_t* t = m_ctx.input();
    if (m_ctx.input_end() <= 4)
        return true;
    bool bom = false;
    if (t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) {
        m_ctx.change_codepage("UTF-8", true);
        bom = true;
    }
    if (t[0] == 0xFE && t[1] == 0xFF) {
        m_ctx.change_codepage("UTF-16BE", true);
        bom = true;
    }
    if (t[0] == 0xFF && t[1] == 0xFE) {
        m_ctx.change_codepage("UTF-16LE", true);
        bom = true;
    }
    if (bom)
        m_ctx.sniff = 0;
    return std::memcmp(t, "wOFF", 4) != 0;
}

bool lemmacore_scan::handle(char_entry e, char16_t unit, size_t pos)
{
    m_last_pos = pos;
    const char16_t ch = entry_char(e);
    switch (entry_class(e)) {
    case class_letter:
        return m_in_ref ? letter_in_reference(ch) : letter(ch, unit, pos);
    case class_digit:
        if (m_num_state != 0) {  // only ever inside a reference
            const uint32_t digit = uint32_t(ch - u'0');
            m_num_value = m_num_state == 1 ? digit : m_num_value * m_num_base + digit;
            m_num_state = 2;
            return true;
        }
        if (!separator(pos))
            return false;
        break;
    case class_separator:
        if (!separator(pos))
            return false;
        break;
    case class_japanese:
        if (!m_in_run) {
            m_in_run = true;
            m_run.clear();
        }
        m_num_state = 0;
        break;
    case class_numeric_sign:
        if (m_in_ref) {
            m_num_state = 1;
            m_num_base = 10;
            return true;
        }
        break;
    case class_ref_open:
        m_in_ref = true;
        m_ref_hash = fnv_basis;
        return true;
    case class_ref_close:
        if (m_in_ref)
            return reference_close(pos);
        break;
    case class_tag_open:
        return tag_open(pos);
    case class_tag_close:
        return tag_close(pos);
    default:
        break;
    }
    return !m_in_run || collect(unit, pos);
}

// Hex letters count after the numeric sign even without the x.
bool lemmacore_scan::letter_in_reference(char16_t ch)
{
    if (m_num_state == 1 && ch == u'x') {
        m_num_base = 16;
    } else if (m_num_state == 1 && is_hex_letter(ch)) {
        m_num_value = uint32_t(ch - 87);
        m_num_state = 2;
    } else if (m_num_state == 2 && is_hex_letter(ch)) {
        m_num_value = m_num_value * m_num_base + uint32_t(ch - 87);
    } else {
        m_ref_hash = fnv_step(m_ref_hash, ch);
        m_num_state = 0;
    }
    return true;
}

// The character a reference produces is handled as if it stood in the text.
bool lemmacore_scan::reference_close(size_t pos)
{
    m_in_ref = false;
    const int num_state = m_num_state;
    m_num_state = 0;
    if (num_state != 0) {
        const uint32_t v = m_num_value;
        const char_entry e =
            v <= 0xFFFF ? table_unicode_lower()[v] : static_cast<char_entry>((v << 8) | 7u);
        const int group = entry_class(e);
        if (e == 0 || group > 7)
            return true;
        const char16_t u = entry_char(e);
        return handle(make_entry(u, group <= 3 ? class_letter : class_japanese), u, pos);
    }
    const char_entry named = sp_convert(m_ref_hash);
    return named == 0 || handle(named, entry_char(named), pos);
}

// A reference ends, producing nothing, at a separator, a tag open or a tag close.
void lemmacore_scan::end_reference()
{
    m_in_ref = false;
    m_num_state = 0;
}

// What every separator and tag does first: a reference ends there, and the Japanese stretch
// before it is split.
bool lemmacore_scan::break_at(size_t pos)
{
    if (m_in_ref)
        end_reference();
    return !(m_ctx.jp_enabled && m_in_run) || split_run(pos);
}

bool lemmacore_scan::separator(size_t pos)
{
    if (!break_at(pos))
        return false;
    if (m_pending) {
        m_pending = false;
        return score(m_in_tag, pos);
    }
    return true;
}

bool lemmacore_scan::tag_open(size_t pos)
{
    if (!break_at(pos))
        return false;
    m_in_run = false;
    m_run.clear();
    if (!score(m_in_tag * 2, pos))
        return false;
    m_in_tag = 1;
    m_pending = true;
    return true;
}

bool lemmacore_scan::tag_close(size_t pos)
{
    if (!break_at(pos))
        return false;
    if (m_in_tag == 1 && !score(2, pos))
        return false;
    m_in_tag = 0;
    m_pending = false;
    m_in_run = false;
    m_run.clear();
    return true;
}

// A Japanese stretch holds every character since the run opened or was last split.
bool lemmacore_scan::collect(char16_t unit, size_t pos)
{
    if (!m_ctx.jp_enabled)
        return true;
    m_run += unit;
    return m_run.size() < m_max_run_units || split_run(pos);
}

// Each segment is a word: its units join the word being read (after whatever letters came
// before), and it is scored at the position of the character that ended the stretch. A zero unit
// ends the stretch's text.
bool lemmacore_scan::split_run(size_t pos)
{
    size_t count = m_run.find(u'\0');
    if (count == std::u16string::npos)
        count = m_run.size();
    m_split_pos = pos;
    m_work.add(count);
    const bool go_on = m_splitter.split(m_run.data(), count, *this);
    m_run.clear();
    return go_on;
}

bool lemmacore_scan::segment(size_t start, size_t end)
{
    for (size_t i = start; i < end; ++i)
        add_char(m_in_tag, m_run[i]);
    return score(m_in_tag * 2, m_split_pos);
}

void lemmacore_scan::wait_to_add(int kind, char16_t ch)
{
    m_waiting.push_back({false, kind, ch, 0});
}

// False when the scan has ended: every category has matched. A call left waiting answers that
// only when it has run, and the scan then ends there.
bool lemmacore_scan::score(int kind, size_t pos)
{
    bool unmatched = true;
    if (!m_waiting.empty() || !m_cats.process(kind, pos, m_ctx, m_work, unmatched)) {
        m_waiting.push_back({true, kind, 0, pos});
        return true;
    }
    if (unmatched)
        return true;
    m_ended = true;
    return false;
}

// False when the budget ran out first.
bool lemmacore_scan::run_waiting()
{
    while (m_next_waiting < m_waiting.size()) {
        const scoring_call& call = m_waiting[m_next_waiting];
        bool unmatched = true;
        const bool done = call.ends_word
                              ? m_cats.process(call.kind, call.pos, m_ctx, m_work, unmatched)
                              : m_cats.process_hashes(call.kind, call.ch, m_ctx, m_work);
        if (!done)
            return false;
        ++m_next_waiting;
        if (!unmatched) {
            m_ended = true;
            break;
        }
    }
    m_waiting.clear();
    m_next_waiting = 0;
    return true;
}

void lemmacore_scan::end_of_text()
{
    if (m_ctx.jp_enabled && m_in_run && !split_run(m_last_pos))
        return;
    if (m_pending)
        score(m_in_tag, m_last_pos);
}

void lemmacore_process(CProcCategories& cats, const char* text, size_t size, ProcContext& ctx,
                       size_t max_run_units)
{
    lemmacore_scan scan(cats, ctx, max_run_units);
    work_budget budget = work_budget::unlimited();
    scan.step(reinterpret_cast<const uint8_t*>(text), size, budget);
}

}  // namespace wordform
