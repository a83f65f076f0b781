// Category scoring of one scan. A word that a category's level holds adds that level's weight
// to the category's score; a category matches once its score reaches its threshold and then
// takes no further part. Phrases are found through the prefix level: a candidate starts at a
// prefix word and takes in the characters of the following words, and is tested against the
// weighted levels at the end of each later prefix word.
#pragma once

#include "nif/wordform/src/dictionary.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/src/proc_context.h"

#include "Common/codec/guid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace wordform {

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
    // Scores a word of text whose hash is `hash`; answers whether the category is still unmatched.
    // `probes` grows by the level probes it made.
    bool process(uint64_t hash, ProcContext& ctx, size_t& probes);
    // Starts loading what scoring the word will probe first.
    void prefetch(uint64_t hash) const
    {
        if (!is_matched())
            for (const dict_bloom_field_t& level : dict->lvl)
                level.prefetch(hash);
    }

    guid_t guid;
    int32_t threshold;
    int64_t score = 0;
    std::vector<uint64_t> phrase_states;  // oldest first
    std::shared_ptr<const dict_t> dict;
    size_t first_level;  // 1 after a prefix level, else 0: the first level words are tested against
};

class CProcCategories {
public:
    // Adds a character to the word being read (kind 0: a word of text; 1: inside a tag).
    void process_hashes(int kind, char16_t ch, ProcContext& ctx)
    {
        ctx.add_to_word(ch);
        hash = fnv_step(hash, ch);
        if (kind == 0 && m_open_phrases != 0)
            for (CProcCategory& category : categories)
                category.process_hash(kind, ch);
    }

    // Ends the word at byte `pos`. Kind 0 scores it in every category and answers whether any is
    // still unmatched; kind 1 (a word inside a tag) and 2 (the end of a tag) feed the charset
    // declaration machine and answer true. `probes` grows by the level probes of the scoring.
    bool process(int kind, size_t pos, ProcContext& ctx, size_t& probes);
    void get_matched(std::vector<guid_t>& out) const;

    uint64_t hash = fnv_basis;
    std::vector<CProcCategory> categories;
    int state = 0;           // of the declaration machine
    size_t value_start = 0;  // byte offset where a declared charset value starts

private:
    void declaration_step(int kind, size_t pos, ProcContext& ctx);
    void apply_declaration(size_t pos, ProcContext& ctx);

    size_t m_open_phrases = 0;  // unmatched categories with phrase candidates
};

// The charset name in a declared value: the text between the quotes when the first quote stands
// at offset 0 or 1; the text before the first quote, after its first '=', when it stands later;
// the whole value without quotes.
std::string declared_charset(const std::string& value);

}  // namespace wordform
