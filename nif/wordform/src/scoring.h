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
    enum class stage { start, phrases, levels, copy, done };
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
    // Starts loading what scoring the word will probe first, in at most `most` levels; answers
    // how many.
    size_t prefetch(uint64_t hash, size_t most) const
    {
        if (is_matched())
            return 0;
        const size_t count = std::min(most, dict->lvl.size());
        for (size_t l = 0; l < count; ++l)
            dict->lvl[l].prefetch(hash);
        return count;
    }

    guid_t guid;
    int32_t threshold;
    int64_t score = 0;
    std::vector<uint64_t> phrase_states;  // oldest first
    std::shared_ptr<const dict_t> dict;
    size_t first_level;  // 1 after a prefix level, else 0: the first level words are tested against

private:
    bool probe_phrases(word_progress& p, work_meter& work);
    bool probe_levels(uint64_t hash, word_progress& p, work_meter& work);
    bool copy_hit(ProcContext& ctx, word_progress& p, work_meter& work);
};

// Both calls below are cut into slices: each counts its work per category, phrase candidate
// and level probe in `work` and asks the budget as it goes. One that answers false stopped part
// way and must be called again with the same arguments, before any other, to go on.
class CProcCategories {
public:
    // Adds a character to the word being read (kind 0: a word of text; 1: inside a tag).
    bool process_hashes(int kind, char16_t ch, ProcContext& ctx, work_meter& work)
    {
        if (!m_hashing) {
            ctx.add_to_word(ch);
            hash = fnv_step(hash, ch);
            if (kind != 0 || m_open.empty())
                return true;
            m_hashing = true;
            m_next = 0;
        }
        return move_phrases(ch, work);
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
    std::deque<CProcCategory> categories;
    int state = 0;           // of the declaration machine
    size_t value_start = 0;  // byte offset where a declared charset value starts

private:
    bool move_phrases(char16_t ch, work_meter& work);
    bool score_word(ProcContext& ctx, work_meter& work);
    void prefetch_from(size_t first, work_meter& work);
    void declaration_step(int kind, size_t pos, ProcContext& ctx);
    void apply_declaration(size_t pos, ProcContext& ctx);

    std::vector<size_t> m_open;  // unmatched categories with phrase candidates, by index
    // A call cut part way: the category it goes on with, and how a word's scoring stands.
    bool m_hashing = false;
    bool m_scoring = false;
    size_t m_next = 0;
    size_t m_prefetched = 0;  // categories before this one have been prefetched for the word
    bool m_unmatched = false;
    word_progress m_progress;
    std::vector<size_t> m_still_open;
};

// The charset name in a declared value: the text between the quotes when the first quote stands
// at offset 0 or 1; the text before the first quote, after its first '=', when it stands later;
// the whole value without quotes.
std::string declared_charset(const std::string& value);

}  // namespace wordform
