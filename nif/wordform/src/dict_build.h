// Building a dictionary from a weighted word list, as a job cut into slices. Words of equal
// weight share one level (ascending by weight). Only tokens that begin with '!' are kept, each
// as what follows the '!': a word or phrase with one kept token puts it into its weight's level;
// one with more puts each kept token into the prefix level and their concatenation into its
// weight's level, which is how the scanner finds phrases.
#pragma once

#include "nif/wordform/src/dictionary.h"
#include "nif/wordform/src/phrase_store.h"
#include "nif/wordform/src/work_budget.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wordform {

class dict_build {
public:
    static constexpr uint64_t prefix_level_bytes = 5242880;
    static constexpr uint64_t weighted_level_bytes = 6553500;

    using state = job_state;

    // `threshold` becomes the dictionary's one threshold; the levels may take at most
    // `max_level_bytes` bytes.
    dict_build(int32_t threshold, uint64_t max_level_bytes);
    // Levels and words not yet handed on go to the reaper.
    ~dict_build();
    dict_build(const dict_build&) = delete;
    dict_build& operator=(const dict_build&) = delete;

    // One word or phrase: its UTF-8 bytes (read up to the first zero byte) and its weight.
    void add(const char* utf8, size_t size, int32_t weight);
    bool empty() const { return m_phrases.empty(); }
    // The bytes the levels take: the prefix level and one level per distinct weight.
    uint64_t level_bytes() const
    {
        return prefix_level_bytes + weighted_level_bytes * m_weights.size();
    }

    // Works on until the budget is spent or the build ends; refused (before anything is
    // allocated) when the levels would take more than the limit.
    state step(work_budget& budget);
    std::shared_ptr<dict_t> take() { return std::move(m_dict); }

private:
    // Makes the levels; false when the budget ran out first.
    bool start(work_budget& budget);
    // Reads the next phrase and its kept forms; false when there is none left.
    bool next_phrase();
    // Inserts what is left of the current phrase's kept forms; false when the budget ran out.
    bool insert_forms(work_budget& budget);
    void finish();

    int32_t m_threshold;
    uint64_t m_max_level_bytes;
    phrase_store m_phrases;
    std::map<int32_t, size_t> m_weights;  // distinct weight -> its level, in ascending order
    std::map<int32_t, size_t>::iterator m_next_weight;  // the next level to make

    bool m_started = false;
    bool m_have_phrase = false;
    dict_bloom_field_t m_prefix;
    std::vector<dict_bloom_field_t> m_levels;  // one per distinct weight, ascending
    size_t m_level = 0;                        // the current phrase's level
    std::u16string m_phrase;
    std::vector<std::u16string> m_forms;  // kept forms of the current phrase
    size_t m_form = 0;                    // next form to insert
    std::shared_ptr<dict_t> m_dict;
};

}  // namespace wordform
