// A check follows only the states of a failure chain that hold records: its work is the text
// plus the records it tests, whatever the depth of the chains, and its answers are those of a
// scan that walks every failure chain to its end.
#include <gtest/gtest.h>

#include "pattern/match_rule.h"
#include "pattern_test_util.h"

using pattern::acism;
using pattern::acism_state;
using pattern::scan_work;

namespace {

// The table of a compiled pattern set and the same table after a tree file round trip, whose
// dictionary links the loader computes.
struct compiled_and_loaded {
    acism compiled;
    acism loaded;

    explicit compiled_and_loaded(const std::vector<std::string>& patterns)
        : compiled(pattern_test::compile(patterns))
    {
        pattern_test::temp_file file("chains.tree");
        compiled.save(file.path());
        loaded.load(file.path());
    }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct work_case {
    const char* name;
    std::vector<std::string> patterns;
    std::string text;
    bool matches;
    // Records a check may test per byte of the text: those that sit on one chain.
    std::uint64_t records_per_byte;
};

// q*a, q*aa, ..., q*a^50 beside a^3000 b: fifty records on the chain of every state a^k past
// a^50, all tested at every position and all refused.
std::vector<std::string> refused_records()
{
    std::vector<std::string> patterns;
    for (std::size_t k = 1; k <= 50; ++k)
        patterns.push_back("q*" + repeat('a', k));
    patterns.push_back(repeat('a', 3000) + "b");
    return patterns;
}

const std::vector<work_case>& work_cases()
{
    static const std::vector<work_case> cases = {
        // The state a^k fails to a^(k-1): a chain of up to 100,000 states, of which only a
        // (a record waiting for q) and a^100000 hold records.
        {"long run found", {"q*a", repeat('a', 100000)}, repeat('a', 1 << 20), true, 1},
        {"long run missed", {"q*a", repeat('a', 100000) + "b"}, repeat('a', 1 << 20), false, 1},
        // a$ is refused at every byte but the last.
        {"anchor on the chain", {"a$", repeat('a', 100000) + "b"}, repeat('a', 1 << 20), true, 1},
        {"many records refused", refused_records(), repeat('a', 1 << 16), false, 50},
    };
    return cases;
}

void PrintTo(const work_case& c, std::ostream* os) { *os << c.name; }

class ChainWork : public ::testing::TestWithParam<work_case> {};

TEST_P(ChainWork, CostsTheTextPlusTheRecordsTested)
{
    const work_case& c = GetParam();
    const compiled_and_loaded tables(c.patterns);
    for (const acism* m : {&tables.compiled, &tables.loaded}) {
        scan_work work;
        EXPECT_EQ(m->check(c.text, work), c.matches);
        EXPECT_EQ(m->check(c.text), c.matches);
        const std::uint64_t n = c.text.size();
        // Each failure link leads nearer the root and each byte goes one state deeper at most.
        EXPECT_LE(work.failure_steps, n);
        // Each dictionary link leads to a state whose records are then tested.
        EXPECT_LE(work.chain_steps, work.records_tested);
        EXPECT_LE(work.records_tested, c.records_per_byte * n + 1);
        EXPECT_GT(work.records_tested, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainWork, ::testing::ValuesIn(work_cases()),
                         [](const ::testing::TestParamInfo<work_case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

// The scan as it was before dictionary links: after each transition, the state's records, then
// the records of every state along its failure chain, walked link by link to the root. Read
// through the table's public view, for tables the compiler or a valid tree file made.
class full_walk {
public:
    explicit full_walk(const acism& m) : m_(m) {}

    bool check(const std::string& text)
    {
        if (m_.match_all())
            return true;
        sets_ = pattern::scan_sets{};
        sets_.seen.reserve(m_.fragment_count());
        sets_.seen_at_start.reserve(m_.fragment_count());
        std::uint32_t s = 0;
        bool at_start = true;
        for (std::size_t p = 0; p < text.size(); ++p) {
            const std::uint32_t c = m_.codes()[static_cast<unsigned char>(text[p])];
            if (c == 0 || !step(s, c, at_start)) {
                s = 0;
                at_start = false;
                continue;
            }
            note_outputs(s, at_start);
            const bool at_last = p + 1 == text.size();
            if (accepts(s, at_last, at_start, true))
                return true;
            for (std::uint32_t t = failure(s); t != 0; t = failure(t))
                if (accepts(t, at_last, at_start, false))
                    return true;
        }
        return false;
    }

private:
    std::uint32_t failure(std::uint32_t s) const { return m_.cell(s).value; }

    // The transition for c from s or from the first state along its chain that has one.
    bool step(std::uint32_t& s, std::uint32_t c, bool& at_start) const
    {
        for (;;) {
            const acism_state& t = m_.cell(s + c);
            if (t.code == c) {
                s = t.value;
                return true;
            }
            at_start = false;
            if (s == 0)
                return false;
            s = failure(s);
        }
    }

    std::uint32_t output_count(std::uint32_t s) const
    {
        const acism_state& out = m_.cell(s + pattern::kOutputsCell);
        return out.code == pattern::kOutputsCell ? m_.output_words()[out.value] : 0;
    }

    void note_outputs(std::uint32_t s, bool at_start)
    {
        const std::uint32_t n = output_count(s);
        if (n == 0)
            return;
        const std::uint32_t* list = &m_.output_words()[m_.cell(s + pattern::kOutputsCell).value];
        for (std::uint32_t i = 1; i <= n; ++i)
            sets_.seen.insert(list[i]);
        if (at_start && n > output_count(failure(s)))
            sets_.seen_at_start.insert(list[1]);
    }

    bool accepts(std::uint32_t s, bool at_last, bool at_start, bool direct) const
    {
        const acism_state& r = m_.cell(s + pattern::kRecordsCell);
        if (r.code != pattern::kRecordsCell)
            return false;
        const std::uint32_t* word = &m_.pattern_words()[r.value];
        const std::uint32_t count = *word++;
        for (std::uint32_t i = 0; i < count; ++i) {
            const pattern::record_view view{(word[0] & 2u) != 0, (word[0] & 1u) != 0, word + 2,
                                            word[1]};
            if (pattern::record_accepted(view, at_last, at_start, direct, &sets_))
                return true;
            word += 2 + word[1];
        }
        return false;
    }

    const acism& m_;
    pattern::scan_sets sets_;
};

// Every prefix of the text, so that end anchors meet every position.
void expect_same_answers(const compiled_and_loaded& tables, const std::string& text)
{
    full_walk reference(tables.compiled);
    for (std::size_t n = 1; n <= text.size(); ++n) {
        const std::string prefix = text.substr(0, n);
        const bool expected = reference.check(prefix);
        ASSERT_EQ(tables.compiled.check(prefix), expected) << "compiled, text " << prefix;
        ASSERT_EQ(tables.loaded.check(prefix), expected) << "loaded, text " << prefix;
    }
}

struct answer_case {
    std::vector<std::string> patterns;
    std::vector<std::string> texts;
};

const std::vector<answer_case> kAnswerCases = {
    // found only on the chain, past states without records
    {{"bcd", "c", "abcde"}, {"abcx", "abcdx", "abx"}},
    {{"abcd", "bce", "e"}, {"abce", "abcd", "abcf"}},
    {{"a", "aa", "aaa", "q*aaaa"}, {"aaaaa", "qaaaa", "aaaaq", "baaab"}},
    {{"q*a", repeat('a', 40)}, {repeat('a', 45), "q" + repeat('a', 3), repeat('a', 39) + "q"}},
    {{"he", "she", "his", "hers"}, {"ushers", "shis", "hhe"}},
    // records reached through a link: a start anchor is refused there, an end anchor waits
    {{"^a", "xa"}, {"xa", "ax", "a"}},
    {{"^ab", "zab", "b$"}, {"zab", "abz", "zabb", "ab"}},
    {{"ab$", "b$", "zb"}, {"xab", "xabx", "zbzb"}},
    // fragments: seen anywhere, and as a prefix of the text for a start anchor
    {{"^ab*c", "b*c", "xabc"}, {"abxc", "xabxc", "cab", "xabc"}},
    {{"b*ab", "ab*b", "a*b*ab"}, {"ab", "ba", "bab", "aab"}},
    {{"c*ab", "x*b", "y*cab", "cab$"}, {"cab", "xcab", "ycabz", "zzcab"}},
    {{"a*a", "aa*a", "aaa*aa"}, {"a", "aa", "aaaa", "baaab"}},
    {{std::string("\0a", 2), "a", std::string("\0\0a$", 4)},
     {std::string("\0\0a", 3), std::string("x\0a", 3)}},
};

TEST(ChainAnswers, AsAFullFailureWalkOnChosenSets)
{
    for (const answer_case& c : kAnswerCases) {
        const compiled_and_loaded tables(c.patterns);
        for (const std::string& text : c.texts) {
            SCOPED_TRACE("patterns starting " + c.patterns.front() + ", text " + text);
            expect_same_answers(tables, text);
        }
    }
}

// Many suffixes of one another over two letters, with stars and anchors: chains that mix
// states with and without records.
TEST(ChainAnswers, AsAFullFailureWalkOnRandomSets)
{
    pattern_test::random_patterns random(27, 2);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::string> patterns;
        for (int i = 0; i < 16; ++i)
            patterns.push_back(random.pattern(5, 2, 7));
        const compiled_and_loaded tables(patterns);
        SCOPED_TRACE("round " + std::to_string(round));
        for (int t = 0; t < 20; ++t)
            expect_same_answers(tables, random.word(40));
    }
}

}  // namespace
