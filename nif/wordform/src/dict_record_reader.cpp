#include "nif/wordform/src/dict_record_reader.h"

#include <algorithm>

namespace wordform {
namespace {

enum member_key { ver_key, tresh_hold_key, lvl_key };
enum level_key { weight_key, elements_key, hcount_key, data_key };

// Elements read, or digits looked at, between two questions to the budget.
constexpr unsigned elements_per_question = 4096;
constexpr uint64_t digits_per_question = uint64_t(256) << 10;
// A big integer of up to this many digits is read by the codec in one go.
constexpr uint64_t digits_read_at_once = uint64_t(64) << 10;

// Containers above the values read: the record, a member, a list of levels, a level record.
constexpr unsigned member_value_depth = 2;
constexpr unsigned level_depth = 3;

// Whether the term at the cursor is a tuple or list.
bool container_at(const CIPCParams& terms)
{
    const unsigned char tag = static_cast<unsigned char>(terms.gettype());
    return tag == E_IPC_SMALL_TUPLE_EXT || tag == E_IPC_LARGE_TUPLE_EXT || tag == E_IPC_ARRAY;
}

class string_sink : public text_sink {
public:
    explicit string_sink(std::string& to) : m_to(to) {}
    void reserve(size_t bytes) override { m_to.reserve(bytes); }
    void append(const unsigned char* bytes, size_t count) override
    {
        m_to.append(reinterpret_cast<const char*>(bytes), count);
    }

private:
    std::string& m_to;
};

// A text of thresholds: one per byte, 0 to 255 (an integer list the runtime sent as a string).
class threshold_sink : public text_sink {
public:
    explicit threshold_sink(std::vector<int32_t>& to) : m_to(to) {}
    void reserve(size_t bytes) override { m_to.reserve(bytes); }
    void append(const unsigned char* bytes, size_t count) override
    {
        m_to.insert(m_to.end(), bytes, bytes + count);
    }

private:
    std::vector<int32_t>& m_to;
};

}  // namespace

dict_record_reader::dict_record_reader(CIPCParams& terms, size_t max_levels)
    : m_terms(terms), m_max_levels(max_levels), m_members({"ver", "tresh_hold", "lvl"}),
      m_level({"weight", "elements", "hcount", "data"})
{
    m_members.start(terms.position(), 0);
}

void dict_record_reader::next(stage s)
{
    m_stage = s;
    m_part = part::start;
}

job_state dict_record_reader::step(work_budget& budget)
{
    for (;;) {
        job_state s = job_state::done;
        switch (m_stage) {
        case stage::members:
            s = members(budget);
            break;
        case stage::version:
            s = version(budget);
            break;
        case stage::thresholds:
            s = thresholds(budget);
            break;
        case stage::levels:
            s = levels(budget);
            break;
        case stage::done:
            return job_state::done;
        }
        if (s != job_state::done)
            return s;
        if (m_stage != stage::done && budget.spent())
            return job_state::running;
    }
}

// The record must be whole and a tuple or proper list; its level list may not be too long.
job_state dict_record_reader::members(work_budget& budget)
{
    const job_state s = m_members.step(m_terms, budget);
    if (s != job_state::done)
        return s;
    if (!m_members.proper())
        return job_state::refused;
    term_pos at;
    if (m_members.value(lvl_key, at)) {
        m_terms.seek(at);
        unsigned char tag;
        uint32_t count;
        if (m_terms.readHeader(tag, count) && count > m_max_levels)
            return job_state::refused;
    }
    next(stage::version);
    return job_state::done;
}

// Any text; anything else keeps "1.0".
job_state dict_record_reader::version(work_budget& budget)
{
    if (m_part == part::start) {
        term_pos at;
        if (!m_members.value(ver_key, at)) {
            next(stage::thresholds);
            return job_state::done;
        }
        m_text.start(at);
        m_part = part::text;
    }
    string_sink sink(m_text_bytes);
    const job_state s = m_text.step(m_terms, budget, sink);
    if (s != job_state::done)
        return s;
    if (m_text.is_text())
        m_record.ver = std::move(m_text_bytes);
    m_text_bytes = std::string();
    next(stage::thresholds);
    return job_state::done;
}

// A tuple or proper list of integers, read up to the first element that is not one, or a text of
// one threshold per byte.
job_state dict_record_reader::thresholds(work_budget& budget)
{
    if (m_part == part::start) {
        term_pos at;
        if (!m_members.value(tresh_hold_key, at)) {
            next(stage::levels);
            return job_state::done;
        }
        m_terms.seek(at);
        if (container_at(m_terms)) {
            m_list.start(at, member_value_depth);
            m_part = part::walk;
        } else {
            m_text.start(at);
            m_part = part::text;
        }
    }
    if (m_part == part::walk) {
        const job_state s = m_list.step(m_terms, budget);
        if (s != job_state::done)
            return s;
        if (!m_list.proper_container()) {
            next(stage::levels);  // an improper list is no text either
            return job_state::done;
        }
        m_at = m_list.first();
        m_left = m_list.count();
        m_record.tresh_hold.reserve(m_left);  // the list is whole: at least a byte per element
        m_part = part::elements;
    }
    if (m_part == part::elements) {
        m_terms.seek(m_at);
        for (unsigned n = 1; m_left > 0; ++n) {
            int value;
            if (!m_terms.get(value)) {
                m_left = 0;
                break;
            }
            m_record.tresh_hold.push_back(value);
            --m_left;
            if (m_left > 0 && n % elements_per_question == 0 && budget.spent()) {
                m_at = m_terms.position();
                return job_state::running;
            }
        }
        next(stage::levels);
        return job_state::done;
    }
    threshold_sink sink(m_text_thresholds);
    const job_state s = m_text.step(m_terms, budget, sink);
    if (s != job_state::done)
        return s;
    if (m_text.is_text())
        m_record.tresh_hold = std::move(m_text_thresholds);
    m_text_thresholds = std::vector<int32_t>();
    next(stage::levels);
    return job_state::done;
}

// A tuple or proper list of level records, read up to the first element that is none.
job_state dict_record_reader::levels(work_budget& budget)
{
    if (m_part == part::start) {
        term_pos at;
        const bool found = m_members.value(lvl_key, at);
        if (found)
            m_terms.seek(at);
        if (!found || !container_at(m_terms)) {
            next(stage::done);  // a text is no list of levels
            return job_state::done;
        }
        m_list.start(at, member_value_depth);
        m_part = part::walk;
    }
    if (m_part == part::walk) {
        const job_state s = m_list.step(m_terms, budget);
        if (s != job_state::done)
            return s;
        if (!m_list.proper_container()) {
            next(stage::done);
            return job_state::done;
        }
        m_at = m_list.first();
        m_left = m_list.count();
        m_record.lvl.reserve(m_left);  // no more than max_levels
        m_part = part::elements;
    }
    while (m_left > 0) {
        const job_state s = read_level(budget);
        if (s == job_state::refused) {
            m_left = 0;  // the levels end at the first element that is no record
            break;
        }
        if (s == job_state::running)
            return s;
        m_record.lvl.push_back(m_read);
        --m_left;
        if (m_left > 0 && budget.spent())
            return job_state::running;
    }
    next(stage::done);
    return job_state::done;
}

// The level record at m_at: done with it in m_read and m_at behind it, refused when the element
// is no tuple or proper list.
job_state dict_record_reader::read_level(work_budget& budget)
{
    if (!m_level_started) {
        m_terms.seek(m_at);
        if (!container_at(m_terms))
            return job_state::refused;
        m_level.start(m_at, level_depth);
        m_level_started = true;
        m_part = part::elements;
    }
    if (m_part == part::elements) {
        const job_state s = m_level.step(m_terms, budget);
        if (s != job_state::done)
            return s;
        m_level_started = false;
        if (!m_level.proper())
            return job_state::refused;
        m_at = m_level.end();
        take_level_members();
        if (m_part != part::digits)
            return job_state::done;
        m_level_started = true;  // until its digits are looked at
    }
    const job_state s = check_digits(budget);
    if (s == job_state::done)
        m_level_started = false;
    return s;
}

// Each member as the codec reads it; `elements` with a long run of digits is looked at in steps.
void dict_record_reader::take_level_members()
{
    m_read = level_record();
    term_pos at;
    if (m_level.value(weight_key, at)) {
        m_terms.seek(at);
        m_terms.get(m_read.weight);
    }
    if (m_level.value(hcount_key, at)) {
        m_terms.seek(at);
        m_terms.get(m_read.hcount);
    }
    if (m_level.value(data_key, at)) {
        m_terms.seek(at);
        m_terms.get(m_read.data);
    }
    if (!m_level.value(elements_key, at))
        return;
    m_terms.seek(at);
    if (start_long_digits())
        return;
    unsigned long long elements;
    if (m_terms.get(elements))
        m_read.elements = elements;
}

// An `elements` of more digits than the codec reads at once: the first eight are its value and
// the rest are looked at in steps (a negative one does not read). False, the cursor where it
// stood, for any other term.
bool dict_record_reader::start_long_digits()
{
    CIPCParams::KeepCursor keep(m_terms);
    bool negative;
    uint64_t digits;
    if (!m_terms.readBigHeader(negative, digits) || digits <= digits_read_at_once)
        return false;
    const unsigned char* low = m_terms.readRaw(8);
    m_low_digits = 0;
    for (int i = 0; i < 8; ++i)
        m_low_digits |= uint64_t(low[i]) << (8 * i);
    if (negative && m_low_digits != 0)
        return true;
    m_digits = m_terms.position();
    m_digits_left = digits - 8;
    m_part = part::digits;
    return true;
}

// The digits of `elements` beyond 64 bits: all zero, or the value does not read.
job_state dict_record_reader::check_digits(work_budget& budget)
{
    const unsigned char* digits = m_terms.bytes() + m_digits;
    while (m_digits_left > 0) {
        const uint64_t n = std::min(m_digits_left, digits_per_question);
        const bool zero = std::all_of(digits, digits + n, [](unsigned char d) { return d == 0; });
        digits += n;
        m_digits += n;
        m_digits_left -= n;
        if (!zero) {
            m_digits_left = 0;
            m_part = part::elements;
            return job_state::done;
        }
        if (m_digits_left > 0 && budget.spent())
            return job_state::running;
    }
    m_read.elements = m_low_digits;
    m_part = part::elements;
    return job_state::done;
}

}  // namespace wordform
