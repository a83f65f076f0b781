// The dictionary record of dictionary bytes read a step at a time (the form is in dict_terms.h):
// the record is walked whole first, member by member, then the version, the thresholds and each
// level record are read where they stand. However long a list or text in it, a step does little
// more than its budget allows.
#pragma once

#include "nif/wordform/src/dict_terms.h"
#include "nif/wordform/src/term_steps.h"
#include "nif/wordform/src/work_budget.h"

#include "Common/codec/ipcparams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordform {

class dict_record_reader {
public:
    // Reads the record at the cursor of `terms`, which must outlive the reader and stay as it is.
    // More than `max_levels` level elements are refused before any level is read.
    dict_record_reader(CIPCParams& terms, size_t max_levels);
    dict_record_reader(const dict_record_reader&) = delete;
    dict_record_reader& operator=(const dict_record_reader&) = delete;

    // Refused when the record is no whole tuple or proper list (also when it holds an unknown tag
    // or is nested deeper than the codec reads) or holds too many levels; a term cut short raises
    // the codec's overrun error.
    job_state step(work_budget& budget);
    // What was read (once done); its levels' bits stay in the term buffer.
    dict_record& record() { return m_record; }
    // Behind the record (once done).
    term_pos end() const { return m_members.end(); }

private:
    enum class stage { members, version, thresholds, levels, done };
    enum class part { start, walk, elements, text, digits };

    job_state members(work_budget& budget);
    job_state version(work_budget& budget);
    job_state thresholds(work_budget& budget);
    job_state levels(work_budget& budget);
    job_state read_level(work_budget& budget);
    void take_level_members();
    bool start_long_digits();
    job_state check_digits(work_budget& budget);
    // The next stage, its parts started anew.
    void next(stage s);

    CIPCParams& m_terms;
    size_t m_max_levels;
    dict_record m_record;
    stage m_stage = stage::members;
    keyed_scan m_members;

    // The stage's value being read.
    part m_part = part::start;
    term_walk m_list;     // a threshold or level list, walked first: only a proper one counts
    term_pos m_at = 0;    // its next element
    uint32_t m_left = 0;  // and how many are left
    text_read m_text;
    std::string m_text_bytes;                // a version read so far
    std::vector<int32_t> m_text_thresholds;  // thresholds read from a text so far

    // The level record being read.
    keyed_scan m_level;
    bool m_level_started = false;
    level_record m_read;
    term_pos m_digits = 0;       // digits of a long `elements` still to be looked at
    uint64_t m_digits_left = 0;  // (they must all be zero)
    uint64_t m_low_digits = 0;   // its value, when they are
};

}  // namespace wordform
