// Reading terms of any length a step at a time, where their bytes stand: a walk over one term, the
// scan of a record's members by key and the read of a text. Each keeps its place between steps
// and asks the budget between small pieces of work, so a list of millions of elements or a member
// of a gigabyte is read across many slices. The bytes must not change between steps.
#pragma once

#include "nif/wordform/src/work_budget.h"

#include "Common/codec/ipcparams.h"
#include "Common/codec/ipcterm_walk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordform {

using term_pos = Utils::Serializer::Pos;

// One term walked over with the codec's walker: whether it is whole, of known kinds and no deeper
// than the codec reads, and for a tuple or list where its elements begin and whether it is a
// proper one (a tuple, or a list whose tail is nil).
class term_walk {
public:
    // The term at `at`, below `open` containers.
    void start(term_pos at, unsigned open);
    // Done with the term walked; refused when it is too deep or of an unknown kind. A term cut
    // short raises the codec's overrun error.
    job_state step(CIPCParams& terms, work_budget& budget);

    bool proper_container() const { return m_container && m_proper; }
    uint32_t count() const { return m_count; }
    term_pos first() const { return m_first; }
    term_pos end() const { return m_pos; }

private:
    enum class phase { head, elements, tail, done };

    CIPCParams::Walker m_walker;
    phase m_phase = phase::head;
    term_pos m_pos = 0;
    unsigned m_open = 0;
    bool m_container = false;
    bool m_list = false;
    bool m_proper = false;
    uint32_t m_count = 0;
    term_pos m_first = 0;
};

// The members of a record, a tuple or list of {Key, Value} pairs (each a tuple or proper list
// whose first element reads as a text): for each key, the first pair with that name, looked for
// up to the first member that is no pair. Every member is walked, so a record scanned to its end
// is whole.
class keyed_scan {
public:
    explicit keyed_scan(std::vector<std::string> keys);

    // The record at `at`, below `open` containers.
    void start(term_pos at, unsigned open);
    // Refused when the term at `at` is no tuple or list, or a member is too deep or of an
    // unknown kind; a term cut short raises the codec's overrun error.
    job_state step(CIPCParams& terms, work_budget& budget);

    // A tuple, or a list whose tail is nil; end() is then behind it.
    bool proper() const { return m_proper; }
    term_pos end() const { return m_pos; }
    // Where the value of the pair named keys[k] stands: false when no pair has the name, or the
    // first that has it holds nothing more.
    bool value(size_t k, term_pos& at) const;

private:
    enum class phase { head, members, done };
    struct found {
        bool named = false;
        bool has_value = false;
        term_pos value = 0;
    };

    void look_at(CIPCParams& terms);

    std::vector<std::string> m_keys;
    size_t m_longest_key = 0;
    std::vector<found> m_found;
    term_walk m_member;
    phase m_phase = phase::head;
    term_pos m_pos = 0;
    unsigned m_open = 0;
    bool m_list = false;
    uint32_t m_left = 0;
    bool m_member_started = false;
    bool m_looking = true;
    bool m_proper = false;
};

// Where the bytes of a text go as they are read.
class text_sink {
public:
    virtual ~text_sink() = default;
    // Called once before the bytes, with how many will come at most.
    virtual void reserve(size_t bytes) = 0;
    virtual void append(const unsigned char* bytes, size_t count) = 0;
};

// A text as the codec's text reader takes it: an atom (as UTF-8), a string, a binary, [] or a list
// of small integers ended by nil. Anything else is no text; a list is found to be none only when
// the element or tail that is not is reached, and the bytes handed on by then are to be dropped.
class text_read {
public:
    void start(term_pos at);
    // Done once the text is read or found to be none (is_text() tells).
    job_state step(CIPCParams& terms, work_budget& budget, text_sink& sink);
    bool is_text() const { return m_text; }

private:
    enum class phase { head, binary, list, done };

    // Takes the head of the text at the cursor and sets the phase that reads the rest.
    void head(CIPCParams& terms, text_sink& sink);

    phase m_phase = phase::head;
    term_pos m_pos = 0;
    uint64_t m_left = 0;
    bool m_text = false;
};

}  // namespace wordform
