// The one-pass readers of lists, tuples and small integers against the checked readers alone:
// for every input, well-formed or not, cut short at every length, each target type must come
// out the same way (the answer, an overrun error or not, where the cursor stands, the value).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include <boost/tuple/tuple.hpp>

#include "Common/codec/ipcparams.h"
#include "Common/tests/codec_test_util.h"

namespace {

struct Outcome {
    int answer;  // 0 false, 1 true, 2 overrun error
    Utils::Serializer::Pos pos;
    Bytes value;  // the target written back with addparam

    bool operator==(const Outcome& o) const
    {
        return answer == o.answer && pos == o.pos && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "{answer " << o.answer << ", pos " << o.pos << ", " << o.value.size()
               << " value bytes}";
}

template <class T>
Outcome readAs(const Bytes& bytes, bool direct, const T& initial)
{
    CIPCParams in = direct ? CIPCParams() : CIPCParams(CIPCParams::CheckedReadsOnly());
    in.view(bytes.data(), bytes.size());
    T value(initial);
    Outcome out{0, 0, {}};
    try {
        out.answer = getparam(in, value) ? 1 : 0;
    } catch (const Utils::Serializer::exception&) {
        out.answer = 2;
    }
    out.pos = in.position();
    CIPCParams written;
    addparam(written, value);
    out.value = bytesOf(written);
    return out;
}

// Every prefix of every input, read both ways.
template <class T>
void expectAlike(const char* type, const std::vector<Bytes>& inputs, const T& initial = T())
{
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t cut = 0; cut <= inputs[i].size(); ++cut) {
            Bytes prefix(inputs[i].begin(), inputs[i].begin() + static_cast<long>(cut));
            EXPECT_EQ(readAs(prefix, false, initial), readAs(prefix, true, initial))
                << type << ", input " << i << " cut to " << cut << " bytes";
        }
}

Bytes small(unsigned char v) { return {97, v}; }
Bytes nil() { return {106}; }

// Lists, tuples and texts of small integers, pairs and strings, proper or not, of the right
// kinds or not, and nestings around the depth limit.
std::vector<Bytes> inputs()
{
    Bytes improper = {108, 0, 0, 0, 1, 104, 2, 97, 1, 97, 2, 97, 3};
    Bytes overcounted = {108, 0, 0, 0, 3, 97, 1, 97, 2, 106};
    Bytes unknownTag = term::list({term::tuple({small(1), small(2)}), Bytes{0x7f, 1}});
    Bytes deep = nestedTuples(IPC_MAX_TERM_DEPTH - 1);
    Bytes deeper = nestedTuples(IPC_MAX_TERM_DEPTH);
    return {
        term::list({term::tuple({small(1), small(2)}), term::tuple({term::i4(-7), term::i4(300)})}),
        term::tuple({term::tuple({small(1), small(2)})}),
        term::list({term::tuple({small(1)}), term::tuple({small(1), small(2), small(3)})}),
        term::list({term::tuple({small(1), term::str("x")})}),
        term::list({small(1), small(2), small(255)}),
        term::list({term::str("ab"), term::bin("cd"), term::atom("ef"), nil()}),
        term::list({term::list({small(1)}), term::list({})}),
        term::str("abc"),
        term::bin("abc"),
        nil(),
        term::list({}),
        term::tuple({}),
        term::tuple({small(1), term::str("two")}),
        term::tuple({small(1), term::i4(2)}),
        improper,
        overcounted,
        unknownTag,
        term::list({deep}),
        term::list({deeper}),
        cat({term::list({term::tuple({small(1), small(2)})}), term::i4(9)}),
    };
}

typedef boost::tuple<int, int> IntPair;

TEST(DirectReaders, ReadEveryInputAsTheCheckedReadersDo)
{
    const std::vector<Bytes> all = inputs();
    expectAlike<std::vector<IntPair>>("vector of pairs", all);
    expectAlike<std::vector<IntPair>>("vector of pairs, filled", all,
                                      std::vector<IntPair>{boost::make_tuple(5, 6)});
    expectAlike<std::list<std::string>>("list of texts", all);
    expectAlike<std::vector<char>>("byte vector", all);
    expectAlike<std::vector<int>>("vector of integers", all);
    expectAlike<std::vector<std::vector<int>>>("vector of vectors", all);
    expectAlike<std::vector<CIPCParams>>("vector of terms", all);
    expectAlike<IntPair>("pair of integers", all, boost::make_tuple(8, 9));
    expectAlike<boost::tuple<int, std::string>>("integer and text", all);
    expectAlike<boost::tuple<int, Optional<std::string>, int>>("optional in the middle", all);
}

// The cases the one-pass readers exist for, so that a fallback on every input would show.
TEST(DirectReaders, TakeWellFormedListsInOnePass)
{
    Bytes bytes =
        term::list({term::tuple({small(1), small(2)}), term::tuple({small(3), term::i4(-4)})});
    CIPCParams in;
    in.view(bytes.data(), bytes.size());
    std::vector<IntPair> pairs{boost::make_tuple(0, 0)};
    ASSERT_TRUE(ipc_detail::get_sequence_direct(in, pairs));
    ASSERT_EQ(3u, pairs.size());
    EXPECT_EQ(-4, pairs[2].get<1>());
    EXPECT_TRUE(in.empty());

    Bytes deep = term::list({nestedTuples(IPC_MAX_TERM_DEPTH)});
    CIPCParams tooDeep;
    tooDeep.view(deep.data(), deep.size());
    std::vector<CIPCParams> terms;
    EXPECT_FALSE(ipc_detail::get_sequence_direct(tooDeep, terms));
    EXPECT_EQ(0u, tooDeep.position());
    EXPECT_TRUE(terms.empty());
}

// The way of reading belongs to one buffer: its copies and the terms read out of it keep it,
// and every other buffer reads the default way.
TEST(DirectReaders, CheckedReadsOnlyStaysWithItsBuffer)
{
    Bytes bytes = term::list({term::tuple({small(1), small(2)})});
    CIPCParams checked{CIPCParams::CheckedReadsOnly()};
    checked.view(bytes.data(), bytes.size());
    CIPCParams copy(checked), assigned;
    assigned = checked;
    CIPCParams elements;
    ASSERT_TRUE(checked.get(elements));
    EXPECT_FALSE(checked.directReads());
    EXPECT_FALSE(copy.directReads());
    EXPECT_FALSE(assigned.directReads());
    EXPECT_FALSE(elements.directReads());
    EXPECT_TRUE(CIPCParams().directReads());
}

}  // namespace
