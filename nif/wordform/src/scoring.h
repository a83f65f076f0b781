// Category scoring of one scan. A word that a category's level holds adds that level's weight
// to the category's score; a category matches once its score reaches its threshold and then
// takes no further part. Phrases are found through the prefix level: a candidate starts at a
// prefix word and takes in the characters of the following words, and is tested against the
// weighted levels at the end of each later prefix word.
#pragma once

#include "nif/wordform/src/dictionary.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/proc_context.h"
#include "nif/wordform/src/work_budget.h"

#include "Common/codec/guid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace wordform {

// Where the scoring of one word in one category stands when a slice ends in it.
struct word_progress {
    enum class stage { start, phrases, levels, measure, copy, done };
    stage at = stage::start;
    size_t state = 0;  // the phrase candidate being tested
    size_t level = 0;  // the level being probed
    bool hit = false;
    size_t copied = 0;  // units of the word copied into the hit text
};

class CProcCategory {
public:
    // The phrase candidates are dropped when more than this many are open.
    static constexpr size_t max_phrase_states = 256;

    CProcCategory(const guid_t& guid, std::shared_ptr<const dict_t> dict, int32_t priority);

    bool is_matched() const { return threshold <= score; }
    // Moves the phrase candidates on by one character of a word of text (kind 0).
    void process_hash(int kind, char16_t ch)
    {
        if (kind != 0 || is_matched())
            return;
        for (uint64_t& state : phrase_states)
            state = fnv_step(state, ch);
    }
    // Scores a word of text whose hash is `hash`, counting one unit of work per level probe and
    // asking the budget between them. True when done, with `unmatched` telling whether the
    // category is still unmatched; false when the budget ran out first (call again with the same
    // `progress` to go on).
    bool process(uint64_t hash, ProcContext& ctx, work_meter& work, word_progress& progress,
                 bool& unmatched);
    // The same in one go, for a word whose scoring is sure to fit before the next question:
    // counted as process() counts it, never asking. Answers whether the category is still
    // unmatched.
    bool process_whole(uint64_t hash, ProcContext& ctx, work_meter& work);
    // The most work the next word's scoring may count here, a hit's word measured and copied
    // aside: its start, its levels prefetched and probed, every candidate against every level.
    size_t most_work() const
    {
        return is_matched() ? 2 : 2 + m_level_count * (2 + phrase_states.size());
    }
    // Starts loading what scoring the word will probe first, in at most `most` levels; answers
    // how many.
    size_t prefetch(uint64_t hash, size_t most) const
    {
        if (is_matched())
            return 0;
        const size_t count = std::min(most, m_level_count);
        for (size_t l = 0; l < count; ++l)
            m_levels[l].prefetch(hash);
        return count;
    }

    guid_t guid;
    int32_t threshold;
    int64_t score = 0;
    std::vector<uint64_t> phrase_states;  // oldest first
    std::shared_ptr<const dict_t> dict;
    size_t first_level;  // 1 after a prefix level, else 0: the first level words are tested against

private:
    // The dictionary's levels, as scoring reads them at every word.
    const dict_bloom_field_t* m_levels;
    size_t m_level_count;

    bool probe_phrases(word_progress& p, work_meter& work);
    bool probe_levels(uint64_t hash, word_progress& p, work_meter& work);
    bool copy_hit(ProcContext& ctx, word_progress& p, work_meter& work);
    // The levels [first, end) against `hash`, all at once; true when any holds it.
    bool probe_all(uint64_t hash, const dict_bloom_field_t* first, const dict_bloom_field_t* end)
    {
        bool hit = false;
        for (; first < end; ++first) {
            if (first->is_contain(hash)) {
                score += first->weight;
                hit = true;
            }
        }
        return hit;
    }
    void add_candidate(uint64_t hash);
};

// Both calls below are cut into slices: each counts its work per category, phrase candidate
// and level probe in `work` and asks the budget as it goes. One that answers false stopped part
// way and must be called again with the same arguments, before any other, to go on. Work sure to
// fit before the next question falls due (most words, for a few categories) runs whole.
class CProcCategories {
public:
    // Adds a character to the word being read (kind 0: a word of text; 1: inside a tag).
    bool process_hashes(int kind, char16_t ch, ProcContext& ctx, work_meter& work)
    {
        return m_hashing ? move_phrases(ch, work) : add_char(kind, ch, ctx, work);
    }
    // The same, for a call that is not one cut part way.
    bool add_char(int kind, char16_t ch, ProcContext& ctx, work_meter& work)
    {
        ctx.add_to_word(ch);
        hash = fnv_step(hash, ch);
        return kind != 0 || m_move_work == 0 || move_open(ch, work);
    }

    // Ends the word at byte `pos`. Kind 0 scores it in every category and sets `unmatched` to
    // whether any is still unmatched; kind 1 (a word inside a tag) and 2 (the end of a tag) feed
    // the charset declaration machine and set it to true.
    bool process(int kind, size_t pos, ProcContext& ctx, work_meter& work, bool& unmatched);
    // Appends the GUID of every matched category, in order; of `count` categories from `first`
    // on, and answers the index after them.
    size_t get_matched(std::vector<guid_t>& out, size_t first = 0, size_t count = SIZE_MAX) const;

    uint64_t hash = fnv_basis;
    // In blocks: a request may list a GUID any number of times, and the categories neither move
    // as they are added nor go back to the system in one piece at the end.
    using category_list = std::deque<CProcCategory>;
    category_list categories;
    int state = 0;           // of the declaration machine
    size_t value_start = 0;  // byte offset where a declared charset value starts

private:
    bool move_open(char16_t ch, work_meter& work);
    bool move_phrases(char16_t ch, work_meter& work);
    bool score_word(ProcContext& ctx, work_meter& work);
    // Every category's most_work, and a hit measured once and copied into each, fit before the
    // next question.
    bool whole_word_fits(const ProcContext& ctx, const work_meter& work) const
    {
        const size_t units = ctx.word.size();
        if (units > ProcContext::hit_units_at_once || m_word_work == SIZE_MAX)
            return false;
        const size_t hits = (m_scored + 1) * ProcContext::hit_work(units);
        return m_word_work < SIZE_MAX - hits && work.fits(m_word_work + hits);
    }
    void score_whole_word(ProcContext& ctx, work_meter& work);
    // What the categories scored so far leave to the next character and word. Nothing reads it
    // while a word is being scored: the characters after it wait until the scoring is done.
    void start_word()
    {
        m_unmatched = false;
        m_open.clear();
        m_move_work = 0;
        m_word_work = 0;
        m_scored = 0;
    }
    void scored(const CProcCategory& category, size_t index)
    {
        ++m_scored;
        m_word_work += category.most_work();
        if (!category.phrase_states.empty() && !category.is_matched()) {
            m_open.push_back(index);
            m_move_work += 1 + category.phrase_states.size();
        }
    }
    // From the category at index `first`, which `category` points to.
    void prefetch_from(size_t first, category_list::const_iterator category, work_meter& work);
    void declaration_step(int kind, size_t pos, ProcContext& ctx);
    void apply_declaration(size_t pos, ProcContext& ctx);

    std::vector<size_t> m_open;  // unmatched categories with phrase candidates, by index
    // What the next character and word may cost: moving m_open's candidates on (0 when there
    // is none), and the categories' most_work (unknown before the first word), of m_scored
    // categories.
    size_t m_move_work = 0;
    size_t m_word_work = SIZE_MAX;
    size_t m_scored = 0;
    // A call cut part way: the category it goes on with, and how a word's scoring stands.
    bool m_hashing = false;
    bool m_scoring = false;
    size_t m_next = 0;
    size_t m_prefetched = 0;  // categories before this one have been prefetched for the word
    bool m_unmatched = false;
    word_progress m_progress;
};

// The charset name in a declared value: the text between the quotes when the first quote stands
// at offset 0 or 1; the text before the first quote, after its first '=', when it stands later;
// the whole value without quotes.
std::string declared_charset(const std::string& value);

}  // namespace wordform
