/*
 * Collects weighted phrases, then works under a budget to make one level per distinct weight plus
 * a prefix level, insert each phrase's kept forms, and build the dictionary. step drives the
 * stages in order: a size check against the limit, then start (which makes the levels and resumes
 * through m_next_weight), then next_phrase and insert_forms in turn (which resume through m_form),
 * then finish, which moves the levels into a new dict_t for take.
 */
#include "nif/wordform/src/dict_build.h"

#include "nif/wordform/src/reaper.h"
#include "nif/wordform/src/text_utils.h"

namespace wordform {

dict_build::dict_build(int32_t threshold, uint64_t max_level_bytes)
    : m_threshold(threshold), m_max_level_bytes(max_level_bytes)
{
}

dict_build::~dict_build()
{
    // A build that did not end (its caller died or ran out of memory) leaves levels with words.
    if (m_prefix.byte_count() != 0 && m_levels.size() < m_levels.capacity())
        m_levels.push_back(std::move(m_prefix));  // start() leaves room for it
    give_back(std::move(m_levels));
}

void dict_build::add(const char* utf8, size_t size, int32_t weight)
{
    m_phrases.append(weight, convertutf8(utf8, size));
    m_weights.emplace(weight, 0);
}

// The levels are made one at a time: each is a mapping of its own, and a list may have many
// weights.
bool dict_build::start(work_budget& budget)
{
    // The prefix has bytes only after a first call has made it, so a call resumed after the budget
    // ran out skips this and goes on at m_next_weight.
    if (m_prefix.byte_count() == 0) {
        m_prefix = dict_bloom_field_t(0, prefix_level_bytes);
        m_levels.reserve(m_weights.size() + 1);
        m_next_weight = m_weights.begin();
    }
    while (m_next_weight != m_weights.end()) {
        // Levels are made in map order, so each weight's index is its rank: weights 5, 2 and 9 get
        // levels 1, 0 and 2.
        m_next_weight->second = m_levels.size();
        m_levels.emplace_back(m_next_weight->first, weighted_level_bytes);
        if (++m_next_weight != m_weights.end() && budget.spent())
            return false;
    }
    m_started = true;
    m_have_phrase = next_phrase();
    return true;
}

// The kept forms: each token that begins with '!', without it.
bool dict_build::next_phrase()
{
    int32_t weight;
    if (!m_phrases.take_next(weight, m_phrase))
        return false;
    m_level = m_weights.at(weight);
    std::vector<std::u16string> tokens;
    tolowerlist(tokens, m_phrase, true);
    m_forms.clear();
    for (std::u16string& token : tokens)
        if (token[0] == u'!')
            m_forms.push_back(token.substr(1));
    m_form = 0;
    return true;
}

bool dict_build::insert_forms(work_budget& budget)
{
    dict_bloom_field_t& level = m_levels[m_level];
    if (m_forms.size() == 1) {
        level.insert(m_forms[0].data(), m_forms[0].size());
        m_form = 1;
        return true;
    }
    if (m_forms.size() < 2)
        return true;
    for (; m_form < m_forms.size(); ++m_form) {
        m_prefix.insert(m_forms[m_form].data(), m_forms[m_form].size());
        // The budget is asked every 32 forms: with 70 forms, after forms 31 and 63. m_form is
        // moved past the inserted form so the next call resumes without inserting it twice.
        if (m_form % 32 == 31 && m_form + 1 < m_forms.size() && budget.spent()) {
            ++m_form;
            return false;
        }
    }
    std::u16string whole;
    for (const std::u16string& form : m_forms)
        whole += form;
    level.insert(whole.data(), whole.size());
    return true;
}

dict_build::state dict_build::step(work_budget& budget)
{
    if (!m_started) {
        // This is checked before start allocates anything: three weights need 5242880 + 3 ×
        // 6553500 = 24903380 bytes.
        if (level_bytes() > m_max_level_bytes)
            return state::refused;
        if (!start(budget))
            return state::running;
    }
    while (m_have_phrase) {
        if (!insert_forms(budget))
            return state::running;
        m_have_phrase = next_phrase();
        if (m_have_phrase && budget.spent())
            return state::running;
    }
    finish();
    return state::done;
}

void dict_build::finish()
{
    m_dict = new_dict();
    m_dict->tresh_hold.push_back(m_threshold);
    m_dict->lvl.reserve(m_levels.size() + 1);
    if (m_prefix.size() != 0)
        m_dict->lvl.push_back(std::move(m_prefix));
    for (dict_bloom_field_t& level : m_levels)
        m_dict->lvl.push_back(std::move(level));
    m_levels.clear();
}

}  // namespace wordform
