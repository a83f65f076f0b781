// Scans for the tests: categories from word lists, the scan run whole or cut into slices, and
// what it leaves behind (the hit words as UTF-8, scores, matched GUIDs, the decoding).
#pragma once

#include "nif/wordform/src/lemmacore.h"
#include "nif/wordform/src/text_utils.h"
#include "nif/wordform/tests/dict_fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wordform {
namespace fixture {

// A threshold no test text reaches: the whole text is scanned.
constexpr int32_t never = 1 << 30;

struct category {
    std::shared_ptr<const dict_t> dict;
    int32_t priority;
};

inline category words(std::initializer_list<std::pair<std::string, int32_t>> list,
                      int32_t threshold = never)
{
    return {built(list, threshold), threshold};
}

// Each word with weight 1: which of them a text scores, and in what order.
inline category vocabulary(std::initializer_list<std::string> list)
{
    dict_build build(never, UINT64_MAX);
    for (const std::string& w : list) {
        const std::string marked = "!" + w;
        build.add(marked.data(), marked.size(), 1);
    }
    work_budget unlimited = work_budget::unlimited();
    build.step(unlimited);
    return {build.take(), never};
}

// Built by its constructor, not as an aggregate in place: in a long table of cases, g++ 12 at -O3
// cannot tell that the members of an aggregate built in place are set on the table's cleanup
// path (-Wmaybe-uninitialized).
struct setup {
    setup(std::string charset = std::string(), bool jp = false, unsigned cut_every = 0,
          size_t max_run_units = 4096,
          uint64_t max_words_bytes = wordform_settings().max_words_bytes)
        : charset(std::move(charset)), jp(jp), cut_every(cut_every), max_run_units(max_run_units),
          max_words_bytes(max_words_bytes)
    {
    }
    std::string charset;
    bool jp;
    unsigned cut_every;  // 0: one slice
    size_t max_run_units;
    uint64_t max_words_bytes;
    size_t work_per_question = lemmacore_scan::work_per_question;
};

struct outcome {
    std::string words;  // the hits as UTF-8
    std::vector<int64_t> scores;
    std::vector<guid_t> matched;
    decoding mode;
    const char_entry* table;
    unsigned steps = 0;         // calls of step() the scan took
    uint64_t work = 0;          // the work it counted
    uint64_t largest_step = 0;  // the most work counted in one step
    bool operator==(const outcome& o) const
    {
        return words == o.words && scores == o.scores && matched.size() == o.matched.size() &&
               mode == o.mode && table == o.table;
    }
};

inline guid_t guid_no(uint8_t n)
{
    guid_t g;
    g.Data4[7] = n;
    return g;
}

inline outcome scan(const std::string& text, const std::vector<category>& categories,
                    const setup& s = setup())
{
    CProcCategories cats;
    for (size_t i = 0; i < categories.size(); ++i)
        cats.categories.emplace_back(guid_no(uint8_t(i + 1)), categories[i].dict,
                                     categories[i].priority);
    ProcContext ctx(s.charset, s.jp, s.max_words_bytes);
    lemmacore_scan job(cats, ctx, s.max_run_units, s.work_per_question);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    outcome o;
    for (;;) {
        work_budget budget =
            s.cut_every ? work_budget::every(s.cut_every) : work_budget::unlimited();
        ++o.steps;
        const uint64_t before = job.work_done();
        const bool done = job.step(bytes, text.size(), budget);
        o.largest_step = std::max(o.largest_step, job.work_done() - before);
        if (done)
            break;
    }
    o.work = job.work_done();
    // Words as the library answers them: UTF-8 read from the end of the hit text.
    hit_text::reverse_utf8 back(ctx.matched);
    for (uint8_t byte; back.next(byte);)
        o.words.insert(o.words.begin(), char(byte));
    EXPECT_EQ(wstrtoutf8(ctx.matched.str()), o.words);
    for (const CProcCategory& c : cats.categories)
        o.scores.push_back(c.score);
    cats.get_matched(o.matched);
    o.mode = ctx.mode;
    o.table = ctx.table;
    return o;
}

inline std::string utf16le(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

inline std::string utf16be(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    }
    return out;
}

inline std::string ucs4le(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out += char(u & 0xFF);
        out += char(u >> 8);
        out += std::string(2, '\0');
    }
    return out;
}

}  // namespace fixture
}  // namespace wordform
