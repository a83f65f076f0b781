// Dictionaries for the tests: made from a few words, written as terms, compared field by field.
#pragma once

#include "nif/wordform/src/dict_build.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/dict_terms.h"
#include "nif/wordform/src/dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wordform {
namespace fixture {

using bytes = std::vector<unsigned char>;

// A level of `size` bytes with the given words inserted.
inline dict_bloom_field_t level_with(int32_t weight, size_t size,
                                     std::initializer_list<std::u16string> words,
                                     int32_t hcount = dict_bloom_field_t::default_hcount)
{
    dict_bloom_field_t level(weight, size);
    level.hcount = hcount;
    for (const std::u16string& w : words)
        level.insert(w.data(), w.size());
    return level;
}

// A dictionary built from a word list with the given threshold.
inline std::shared_ptr<dict_t> built(std::initializer_list<std::pair<std::string, int32_t>> words,
                                     int32_t threshold)
{
    dict_build build(threshold, UINT64_MAX);
    for (const auto& w : words)
        build.add(w.first.data(), w.first.size(), w.second);
    work_budget unlimited = work_budget::unlimited();
    EXPECT_EQ(dict_build::state::done, build.step(unlimited));
    return build.take();
}

// Loads dictionary bytes the way the library does, asking a budget that cuts every step.
inline dict_load::state load(const bytes& b, std::shared_ptr<dict_t>& out, unsigned cut_every = 0)
{
    memory_source source(b.data(), b.size());
    dict_load job(b.size());
    for (;;) {
        work_budget budget = cut_every ? work_budget::every(cut_every) : work_budget::unlimited();
        dict_load::state s = job.step(source, budget);
        if (s == dict_load::state::running)
            continue;
        if (s == dict_load::state::done)
            out = job.take();
        return s;
    }
}

inline void expect_same(const dict_t& a, const dict_t& b)
{
    EXPECT_EQ(a.ver, b.ver);
    EXPECT_EQ(a.tresh_hold, b.tresh_hold);
    ASSERT_EQ(a.lvl.size(), b.lvl.size());
    for (size_t i = 0; i < a.lvl.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.lvl[i].weight, b.lvl[i].weight);
        EXPECT_EQ(a.lvl[i].elements, b.lvl[i].elements);
        EXPECT_EQ(a.lvl[i].hcount, b.lvl[i].hcount);
        ASSERT_EQ(a.lvl[i].byte_count(), b.lvl[i].byte_count());
        EXPECT_EQ(0, a.lvl[i].byte_count()
                         ? std::memcmp(a.lvl[i].data(), b.lvl[i].data(), a.lvl[i].byte_count())
                         : 0);
    }
}

}  // namespace fixture
}  // namespace wordform
