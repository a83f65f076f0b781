// The walk of a term done a part at a time ends where the walk done at once ends, with the same
// verdict, whatever the term: deep, long, cut short or of an unknown kind.
#include <gtest/gtest.h>

#include <vector>

#include "Common/codec/ipcterm_walk.h"
#include "Common/tests/codec_test_util.h"

namespace {

struct Walked {
    int verdict;  // a TermWalk, or -1 for an overrun
    Utils::Serializer::Pos pos;
    bool operator==(const Walked& o) const { return verdict == o.verdict && pos == o.pos; }
};

Walked atOnce(const Bytes& bytes)
{
    Utils::BufferSerializer bs;
    bs.init(const_cast<unsigned char*>(bytes.data()), bytes.size());
    try {
        return {static_cast<int>(walk_term(bs, 0)), bs.pos()};
    } catch (const Utils::Serializer::exception&) {
        return {-1, 0};
    }
}

// Stops whenever it may: every few dozen terms.
Walked inParts(const Bytes& bytes, int& parts)
{
    Utils::BufferSerializer bs;
    bs.init(const_cast<unsigned char*>(bytes.data()), bytes.size());
    TermWalker walker;
    walker.startTerm(0);
    parts = 0;
    try {
        TermWalk w;
        do {
            ++parts;
            w = walker.run(bs, [] { return false; });
        } while (w == TermWalk::unfinished);
        return {static_cast<int>(w), bs.pos()};
    } catch (const Utils::Serializer::exception&) {
        return {-1, 0};
    }
}

Bytes longList(unsigned n, const Bytes& element)
{
    Bytes b = {108, static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    for (unsigned i = 0; i < n; ++i)
        b.insert(b.end(), element.begin(), element.end());
    b.push_back(106);
    return b;
}

TEST(TermWalker, PartsEndWhereTheWholeWalkEnds)
{
    const Bytes pid = {88, 115, 1, 'n', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    std::vector<Bytes> terms = {
        longList(1000, {97, 1}),
        longList(300, term::tuple({term::i4(5), term::list({term::str("x")}), pid})),
        nestedTuples(IPC_MAX_TERM_DEPTH),
        nestedTuples(IPC_MAX_TERM_DEPTH + 1),
        cat({{108, 0, 0, 0, 2}, term::atom("a"), term::atom("b"), term::atom("tail")}),
        longList(500, {0x7f}),
        cat({{104, 3}, term::bin("abc")}),
        {116, 0, 0, 0, 1, 97, 1, 97, 2},
    };
    const Bytes cutShort = longList(200, {97, 1});
    terms.push_back(Bytes(cutShort.begin(), cutShort.end() - 50));
    for (size_t i = 0; i < terms.size(); ++i) {
        int parts = 0;
        EXPECT_EQ(atOnce(terms[i]), inParts(terms[i], parts)) << "term " << i;
        if (i == 0) {
            EXPECT_GT(parts, 10) << "a long list is walked in many parts";
        }
    }
}

}  // namespace
