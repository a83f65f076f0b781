#include "nif/wordform/src/term_steps.h"

#include <algorithm>

namespace wordform {
namespace {

// Bytes of a binary, or elements of a list, read between two questions to the budget.
constexpr uint64_t binary_piece = uint64_t(256) << 10;
constexpr unsigned list_piece = 4096;

// Whether the term at the cursor may read as a text of at most `longest` bytes: binaries and lists
// say their length up front, so a long one is passed over without being read. Atoms and strings
// hold at most 65535 bytes and are simply read.
bool may_be_text_of_at_most(CIPCParams& terms, size_t longest)
{
    CIPCParams::KeepCursor keep(terms);
    binary_span binary;
    if (terms.get(binary))
        return binary.size <= longest;
    unsigned char tag;
    uint32_t count;
    return !terms.readHeader(tag, count) || tag != E_IPC_ARRAY || count <= longest;
}

}  // namespace

void term_walk::start(term_pos at, unsigned open)
{
    // The walker keeps its stack: it is set up anew when the walk begins.
    m_phase = phase::head;
    m_pos = at;
    m_open = open;
    m_container = false;
    m_list = false;
    m_proper = false;
    m_count = 0;
    m_first = at;
}

job_state term_walk::step(CIPCParams& terms, work_budget& budget)
{
    if (m_phase == phase::done)
        return job_state::done;
    terms.seek(m_pos);
    if (m_phase == phase::head) {
        unsigned char tag;
        m_container = terms.readHeader(tag, m_count);
        if (m_container) {
            m_list = tag == E_IPC_ARRAY;
            m_first = terms.position();
            if (m_walker.startElements(terms, m_open, m_count) != TermWalk::ok)
                return job_state::refused;
        } else {
            m_walker.startTerm(m_open);
        }
        m_phase = phase::elements;
    }
    for (;;) {
        const TermWalk w = m_walker.run(terms, [&budget] { return !budget.spent(); });
        m_pos = terms.position();
        if (w == TermWalk::unfinished)
            return job_state::running;
        if (w != TermWalk::ok)
            return job_state::refused;
        if (m_phase == phase::elements && m_list) {
            if (!terms.readNilTail()) {
                // An improper list: its tail is a term of its own, one container deeper.
                m_walker.startTerm(m_open + 1);
                m_phase = phase::tail;
                continue;
            }
            m_pos = terms.position();
        }
        m_proper = m_phase == phase::elements;
        m_phase = phase::done;
        return job_state::done;
    }
}

keyed_scan::keyed_scan(std::vector<std::string> keys)
    : m_keys(std::move(keys)), m_found(m_keys.size())
{
    for (const std::string& key : m_keys)
        m_longest_key = std::max(m_longest_key, key.size());
}

void keyed_scan::start(term_pos at, unsigned open)
{
    std::fill(m_found.begin(), m_found.end(), found());
    m_phase = phase::head;
    m_pos = at;
    m_open = open;
    m_list = false;
    m_left = 0;
    m_member_started = false;
    m_looking = true;
    m_proper = false;
}

bool keyed_scan::value(size_t k, term_pos& at) const
{
    if (!m_found[k].has_value)
        return false;
    at = m_found[k].value;
    return true;
}

job_state keyed_scan::step(CIPCParams& terms, work_budget& budget)
{
    if (m_phase == phase::head) {
        terms.seek(m_pos);
        unsigned char tag;
        if (!terms.readHeader(tag, m_left) || m_open + 1 > IPC_MAX_TERM_DEPTH)
            return job_state::refused;
        terms.requireBytes(m_left);  // a byte at least per member: more is a term cut short
        m_list = tag == E_IPC_ARRAY;
        m_pos = terms.position();
        m_phase = phase::members;
    }
    while (m_phase == phase::members && m_left > 0) {
        if (!m_member_started) {
            m_member.start(m_pos, m_open + 1);
            m_member_started = true;
        }
        const job_state s = m_member.step(terms, budget);
        if (s != job_state::done)
            return s;
        if (m_looking)
            look_at(terms);
        m_pos = m_member.end();
        m_member_started = false;
        if (--m_left > 0 && budget.spent())
            return job_state::running;
    }
    if (m_phase == phase::members) {
        terms.seek(m_pos);
        if (m_list)
            terms.requireBytes(1);  // a list that ends before its tail is cut short
        m_proper = !m_list || terms.readNilTail();
        m_pos = terms.position();
        m_phase = phase::done;
    }
    return job_state::done;
}

void keyed_scan::look_at(CIPCParams& terms)
{
    if (!m_member.proper_container()) {
        m_looking = false;  // the pairs end here
        return;
    }
    terms.seek(m_member.first());
    std::string name;
    if (m_member.count() == 0 || !may_be_text_of_at_most(terms, m_longest_key) || !terms.get(name))
        return;
    bool all_named = true;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        if (!m_found[k].named && name == m_keys[k])
            m_found[k] = found{true, m_member.count() >= 2, terms.position()};
        all_named = all_named && m_found[k].named;
    }
    m_looking = !all_named;
}

void text_read::start(term_pos at)
{
    *this = text_read();
    m_pos = at;
}

job_state text_read::step(CIPCParams& terms, work_budget& budget, text_sink& sink)
{
    terms.seek(m_pos);
    if (m_phase == phase::head)
        head(terms, sink);
    while (m_phase == phase::binary) {
        // The binary was checked whole by the head: its bytes are handed on where they stand.
        const uint64_t n = std::min(m_left, binary_piece);
        sink.append(terms.bytes() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        m_left -= n;
        if (m_left == 0) {
            m_text = true;
            m_phase = phase::done;
        } else if (budget.spent()) {
            return job_state::running;
        }
    }
    while (m_phase == phase::list) {
        unsigned char piece[list_piece];
        size_t got = 0;
        char byte;
        while (m_left > 0 && got < list_piece && terms.get(byte)) {
            piece[got++] = static_cast<unsigned char>(byte);
            --m_left;
        }
        const bool ended = m_left == 0 || got < list_piece;
        if (ended)
            terms.requireBytes(1);  // the element or tail behind the last byte read
        sink.append(piece, got);
        m_pos = terms.position();
        if (ended) {
            // Every element a small integer, and the tail nil.
            m_text = m_left == 0 && terms.gettype() == E_IPC_NIL;
            m_phase = phase::done;
        } else if (budget.spent()) {
            return job_state::running;
        }
    }
    return job_state::done;
}

void text_read::head(CIPCParams& terms, text_sink& sink)
{
    terms.requireBytes(1);  // no term at all is one cut short
    binary_span binary;
    unsigned char tag;
    uint32_t count;
    if (terms.get(binary)) {
        m_left = binary.size;
        m_pos = terms.position() - binary.size;
        m_phase = phase::binary;
    } else if (terms.gettype() == E_IPC_ARRAY && terms.readHeader(tag, count)) {
        m_left = count;
        terms.requireBytes(count);  // a count beyond the bytes left is a term cut short
        m_pos = terms.position();
        m_phase = phase::list;
    } else {
        // At most 65535 bytes (an atom twice that as UTF-8): read in one go.
        std::string text;
        m_text = terms.get(text);
        if (m_text)
            sink.append(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        m_pos = terms.position();
        m_phase = phase::done;
        return;
    }
    sink.reserve(static_cast<size_t>(m_left));
}

}  // namespace wordform
