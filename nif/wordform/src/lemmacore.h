// The scanner: one pass over the bytes of a text that turns characters into words and hands
// each finished word to category scoring. Words inside tags are never scored (they feed the
// charset declaration machine), character references are resolved, digits and punctuation break
// words, and, with Japanese splitting on, runs of Japanese text are split into words by ICU.
// The scan keeps its whole state here, so it can stop between any two characters, or inside the
// scoring of a word, and go on in a later slice; its result is the same however it is cut.
#pragma once

#include "nif/wordform/src/proc_context.h"
#include "nif/wordform/src/scoring.h"
#include "nif/wordform/src/word_splitter.h"
#include "nif/wordform/src/work_budget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordform {

class lemmacore_scan : private word_splitter::segments {
public:
    // Units of work between two questions to the budget: a character is one, and so are a
    // category a word is scored in, a phrase candidate moved on by a character, a level probe
    // or prefetch, and 16 units of a hit measured or copied into the hit text.
    static constexpr size_t work_per_question = 1024;

    // `max_run_units`: a Japanese stretch that grows to this many units is split as it stands.
    // `per_question` other than work_per_question is for tests: 1 asks at every piece of work,
    // so that nothing runs whole.
    lemmacore_scan(CProcCategories& cats, ProcContext& ctx, size_t max_run_units,
                   size_t per_question = work_per_question);
    lemmacore_scan(const lemmacore_scan&) = delete;
    lemmacore_scan& operator=(const lemmacore_scan&) = delete;

    // Scans on from where the last call stopped, until the budget is spent or the scan ends
    // (true). `text` is the same text at every call, though it may have moved.
    bool step(const uint8_t* text, size_t size, work_budget& budget);
    // The work the scan counted so far, for tests.
    uint64_t work_done() const { return m_work.total(); }

private:
    enum class stop { input_done, changed, spent, ended };

    template <decoding mode>
    stop run();
    bool sniff();
    void end_of_text();

    // One character: its entry, its unit before folding (what a Japanese stretch holds) and the
    // byte offset of its first byte. False when the scan has ended.
    bool handle(char_entry entry, char16_t unit, size_t pos);
    // A letter outside a reference: it joins the word.
    bool letter(char16_t ch, char16_t unit, size_t pos)
    {
        m_last_pos = pos;
        m_pending = true;
        // Nothing waits here: a letter's call is the first scoring call of its character (also
        // of one a reference gives), and the scan reads no character while calls wait.
        if (!m_cats.add_char(m_in_tag, ch, m_ctx, m_work))
            wait_to_add(m_in_tag, ch);
        m_num_state = 0;
        return !m_in_run || collect(unit, pos);
    }
    bool letter_in_reference(char16_t ch);
    bool reference_close(size_t pos);
    void end_reference();
    bool break_at(size_t pos);
    bool separator(size_t pos);
    bool tag_open(size_t pos);
    bool tag_close(size_t pos);
    bool collect(char16_t unit, size_t pos);
    bool split_run(size_t pos);
    bool segment(size_t start, size_t end) override;
    // A call cut part way waits with the ones after it; the scan reads no further character
    // until they have run.
    void add_char(int kind, char16_t ch)
    {
        if (!m_waiting.empty() || !m_cats.add_char(kind, ch, m_ctx, m_work))
            wait_to_add(kind, ch);
    }
    void wait_to_add(int kind, char16_t ch);
    bool score(int kind, size_t pos);
    bool run_waiting();

    CProcCategories& m_cats;
    ProcContext& m_ctx;
    const size_t m_max_run_units;
    bool m_started = false;
    bool m_text_done = false;  // only scoring calls left waiting keep the scan from its end
    bool m_ended = false;
    work_meter m_work;
    size_t m_last_pos = 0;

    // A scoring call the budget cut part way, and the calls made after it while the same
    // character was handled: they run in order before the next character is read.
    struct scoring_call {
        bool ends_word;  // CProcCategories::process, else process_hashes
        int kind;
        char16_t ch;
        size_t pos;
    };
    std::vector<scoring_call> m_waiting;
    size_t m_next_waiting = 0;

    int m_in_tag = 0;
    bool m_pending = false;  // the word has characters no scoring call has seen
    bool m_in_ref = false;
    uint64_t m_ref_hash = fnv_basis;
    int m_num_state = 0;  // 0 none, 1 after '#', 2 after a digit
    uint32_t m_num_value = 0;
    uint32_t m_num_base = 10;
    bool m_in_run = false;
    std::u16string m_run;  // the units of the open Japanese stretch
    word_splitter m_splitter;
    size_t m_split_pos = 0;
};

// A whole scan in one call.
void lemmacore_process(CProcCategories& cats, const char* text, size_t size, ProcContext& ctx,
                       size_t max_run_units = 4096);

// The letter of a named reference (auml, ouml, uuml, szlig, by the hash of its folded name), or 0.
char_entry sp_convert(uint64_t hash);

}  // namespace wordform
