// The typed layer: containers, tuples, optional members, named fields and the envelopes.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <vector>

#include <boost/tuple/tuple.hpp>

#include "Common/ErlUtils.h"
#include "Common/codec/IDT.h"
#include "Common/tests/codec_test_util.h"

namespace {

// An empty container goes out as a list whose count is one and whose single element is nil,
// followed by the closing nil.
const Bytes kEmptyList = {108, 0, 0, 0, 1, 106, 106};

template <class T>
Bytes encoded(const T& value)
{
    // Each value gets a fresh parameter set, and the item count must be 1: a whole container or
    // tuple counts as one item.
    CIPCParams out;
    addparam(out, value);
    EXPECT_EQ(1u, out.m_item_count);
    return bytesOf(out);
}

Bytes str(const std::string& s)
{
    // The length takes two bytes with a high byte of 0, so this helper serves only texts under 256
    // bytes; atoms below take a one-byte length.
    Bytes b = {107, 0, static_cast<unsigned char>(s.size())};
    return cat({b, textBytes(s)});
}

Bytes atom(const std::string& s)
{
    return cat({{115, static_cast<unsigned char>(s.size())}, textBytes(s)});
}

}  // namespace

TEST(ParamFamily, SequencesAndMapsToExactBytesAndBack)
{
    std::vector<std::string> v = {"a", "b"};
    // A list header with a four-byte count, each element, then the closing nil.
    Bytes vb = cat({{108, 0, 0, 0, 2}, str("a"), str("b"), {106}});
    EXPECT_EQ(vb, encoded(v));
    CIPCParams in = reading(vb);
    std::vector<std::string> back;
    EXPECT_TRUE(getparam(in, back));
    EXPECT_EQ(v, back);

    std::map<std::string, std::string> m = {{"k", "v"}, {"a", "b"}};
    // std::map writes its entries in key order, so the pair for a precedes k whatever the
    // insertion order; each entry is a 2-tuple.
    Bytes mb =
        cat({{108, 0, 0, 0, 2, 104, 2}, str("a"), str("b"), {104, 2}, str("k"), str("v"), {106}});
    EXPECT_EQ(mb, encoded(m));
    in = reading(mb);
    std::map<std::string, std::string> mback;
    EXPECT_TRUE(getparam(in, mback));
    EXPECT_EQ(m, mback);

    std::vector<char> bytes = {'h', char(0xFF)};
    // Each char goes out as a small integer, and 0xFF is written as 255, not as a negative value.
    EXPECT_EQ(Bytes({108, 0, 0, 0, 2, 97, 'h', 97, 255, 106}), encoded(bytes));
}

TEST(ParamFamily, EmptyContainersAreWrittenAsListOfNil)
{
    EXPECT_EQ(kEmptyList, encoded(std::vector<std::string>()));
    EXPECT_EQ(kEmptyList, encoded(std::list<int>()));
    EXPECT_EQ(kEmptyList, encoded(std::map<std::string, std::string>()));
    EXPECT_EQ(kEmptyList, encoded(std::vector<char>()));
}

TEST(ParamFamily, WriterThatThrowsLeavesNoHalfWrittenTerm)
{
    CIPCParams out;
    addparam(out, 1);
    std::vector<atom_string> atoms = {atom_string("ok"), atom_string(std::string(256, 'a'))};
    // The 256-character atom makes the writer throw part-way through the pair.
    EXPECT_THROW(addparam(out, std::make_pair(std::string("k"), atoms)), PortException);
    // Only the first integer remains: the partial pair's bytes and count are both gone, so the
    // next parameter follows it directly.
    EXPECT_EQ(Bytes({98, 0, 0, 0, 1}), bytesOf(out));
    EXPECT_EQ(1u, out.m_item_count);
    addparam(out, 2);
    EXPECT_EQ(Bytes({98, 0, 0, 0, 1, 98, 0, 0, 0, 2}), bytesOf(out));
}

TEST(ParamFamily, SequenceReadersAcceptTheirForms)
{
    std::vector<std::string> strings;
    CIPCParams nil = reading({106});
    EXPECT_FALSE(getparam(nil, strings));  // [] is a text, and only byte vectors take texts

    CIPCParams emptyTuple = reading({104, 0});
    EXPECT_TRUE(getparam(emptyTuple, strings));
    EXPECT_TRUE(strings.empty());

    struct Case {
        const char* name;
        Bytes bytes;
        std::string content;
    };
    const Case byteCases[] = {
        {"nil", {106}, ""},
        {"binary", {109, 0, 0, 0, 2, 'h', 'i'}, "hi"},
        {"string", {107, 0, 2, 'h', 'i'}, "hi"},
        {"list of small integers", {108, 0, 0, 0, 2, 97, 'h', 97, 'i', 106}, "hi"},
    };
    for (const Case& c : byteCases) {
        SCOPED_TRACE(c.name);
        CIPCParams in = reading(c.bytes);
        std::vector<char> v;
        EXPECT_TRUE(getparam(in, v));
        EXPECT_EQ(c.content, std::string(v.begin(), v.end()));
    }
    // The element 256 does not fit in a char, so the whole read is refused.
    CIPCParams wide = reading({108, 0, 0, 0, 1, 98, 0, 0, 1, 0, 106});
    std::vector<char> v;
    EXPECT_FALSE(getparam(wide, v));
}

TEST(ParamFamily, MapReaderTakesTextsAsEmptyAndKeepsFirstDuplicate)
{
    std::map<std::string, std::string> m;
    CIPCParams nil = reading({106});
    EXPECT_TRUE(getparam(nil, m));
    EXPECT_TRUE(m.empty());
    CIPCParams text = reading(str("x"));
    EXPECT_TRUE(getparam(text, m));
    // The second entry comes as a two-element list instead of a tuple and is still read, but its
    // value for k does not replace the first.
    CIPCParams dup = reading(cat({{108, 0, 0, 0, 2, 104, 2},
                                  str("k"),
                                  str("1"),
                                  {108, 0, 0, 0, 2},
                                  str("k"),
                                  str("2"),
                                  {106, 106}}));
    EXPECT_TRUE(getparam(dup, m));
    EXPECT_EQ("1", m["k"]);
    // An element that is a small integer rather than a pair fails the whole read.
    CIPCParams bad = reading({108, 0, 0, 0, 1, 97, 1, 106});
    EXPECT_FALSE(getparam(bad, m));
}

TEST(ParamFamily, TupleReaderTakesOnlyTuples)
{
    boost::tuple<std::string, std::string> t;
    for (const Bytes& b : {cat({{108, 0, 0, 0, 2}, str("a"), str("b"), {106}}), atom("a")}) {
        CIPCParams in = reading(b);
        EXPECT_FALSE(getparam(in, t));
        // A refused term is not consumed: the read position stays at the start.
        EXPECT_EQ(0u, in.m_bs.pos());
    }
    CIPCParams ok = reading(cat({{104, 2}, atom("a"), str("b")}));
    EXPECT_TRUE(getparam(ok, t));
    EXPECT_EQ("a", t.get<0>());
    EXPECT_EQ("b", t.get<1>());

    std::vector<boost::tuple<std::string, std::string>> list;
    CIPCParams partly =
        reading(cat({{108, 0, 0, 0, 2, 104, 2}, atom("a"), atom("b"), atom("c"), {106}}));
    EXPECT_FALSE(getparam(partly, list));
    // The first tuple was appended before the atom c failed, and it stays in the list.
    EXPECT_EQ(1u, list.size());
}

TEST(ParamFamily, AbsentOptionalMembersShortenTheTuple)
{
    boost::tuple<atom_string, Optional<atom_string>, Optional<std::string>, Optional<int>,
                 Optional<std::string>>
        t;
    t.get<0>() = "error";
    t.get<3>() = 7;
    // Only present members are written, wherever the absent ones stand, so a five-member tuple
    // goes out as a 2-tuple of the atom and 7.
    EXPECT_EQ(cat({{104, 2}, atom("error"), {98, 0, 0, 0, 7}}), encoded(t));

    boost::tuple<std::string, Optional<std::string>> r;
    CIPCParams in = reading(cat({{104, 2}, str("a"), {98, 0, 0, 0, 1}}));
    EXPECT_TRUE(getparam(in, r));
    // The second element is an integer, not a text, so the optional reads as absent and the read
    // still succeeds.
    EXPECT_FALSE(r.get<1>().IsPresent());

    Optional<std::string> o;
    CIPCParams integer = reading({98, 0, 0, 0, 1});
    EXPECT_TRUE(getparam(integer, o));
    EXPECT_FALSE(o.IsPresent());
    // A term read as absent is left for the next reader, so the position does not move.
    EXPECT_EQ(0u, integer.m_bs.pos());
}

TEST(ParamFamily, ResponseIsTheStatusOrStatusAndValue)
{
    IPCResponse<std::string> response("notfound");
    // With no value the response is the bare status atom; with one it is a 2-tuple of status and
    // value.
    EXPECT_EQ(atom("notfound"), encoded(response));
    response.m_status = "ok";
    response.m_value = std::string("text");
    EXPECT_EQ(cat({{104, 2}, atom("ok"), str("text")}), encoded(response));
}

TEST(ParamFamily, NamedFieldsAreFoundWhereverTheyStand)
{
    CIPCParams record;
    addparam(record, "subject", std::string("X"));
    // Each named field is a 2-tuple of the name atom and its value; the unsigned 12 takes the
    // seven bytes shown, while the reader below is given the two-byte small form.
    addparam(record, "size", 12u);
    EXPECT_EQ(cat({{104, 2},
                   atom("subject"),
                   str("X"),
                   {104, 2},
                   atom("size"),
                   {110, 4, 0, 12, 0, 0, 0}}),
              bytesOf(record));

    Bytes fields = cat({{104, 2}, atom("subject"), str("X"), {104, 2}, atom("size"), {97, 12}});
    CIPCParams in = reading(fields);
    unsigned size = 0;
    std::string subject;
    EXPECT_TRUE(getparam(in, "size", size));
    EXPECT_EQ(12u, size);
    EXPECT_TRUE(getparam(in, "subject", subject));
    EXPECT_EQ("X", subject);
    // Lookups by name search from the start in any order and leave the position where it was;
    // names must match case for case.
    EXPECT_EQ(0u, in.m_bs.pos());
    EXPECT_FALSE(getparam(in, "Size", size));

    CIPCParams stops = reading(
        cat({{104, 2}, atom("subject"), str("X"), {97, 5, 104, 2}, atom("size"), {97, 12}}));
    // The small integer between the two fields ends the search before size is reached.
    EXPECT_FALSE(getparam(stops, "size", size));

    CIPCParams noValue = reading(cat({{104, 1}, atom("size")}));
    EXPECT_FALSE(getparam(noValue, "size", size));
}

TEST(ParamFamily, DateTimesTravelAsUtcText)
{
    // An unset IDT goes out as an empty text, a parsed one as its 20-byte UTC text.
    EXPECT_EQ(Bytes({107, 0, 0}), encoded(IDT()));
    CIPCParams in = reading(str("2020-03-01T09:05:07Z"));
    IDT t;
    ASSERT_TRUE(getparam(in, t));
    EXPECT_EQ(cat({{107, 0, 20}, textBytes("2020-03-01T09:05:07Z")}), encoded(t));
}

namespace {

const Bytes kNewPid = {88, 119, 3, 'n', '@', 'h', 0, 0, 0, 9, 0, 0, 0, 0, 0x65, 0x43, 0x21, 0x01};
const Bytes kNewerRef = {90, 0, 3, 119, 3, 'n', '@', 'h', 0x65, 0x43, 0x21, 0x01,
                         0,  0, 0, 1,   0, 0,   0,   2,   0,    0,    0,    3};

// The caller's pid and reference, then the parameters of the call.
typedef std::pair<std::pair<pidext_t, reference_t>, CIPCParams> Envelope;

}  // namespace

TEST(ParamFamily, ReplyNamesTheCallerOfTheRequest)
{
    Bytes request = cat({{104, 2, 104, 2},
                         kNewPid,
                         kNewerRef,
                         {104, 2},
                         atom("decode_message"),
                         {109, 0, 0, 0, 1, 'x'}});
    CIPCParams in = reading(request);
    Envelope env;
    ASSERT_TRUE(getparam(in, env));
    // The inner tuple's two members become the envelope's two items: the command atom and the
    // binary.
    EXPECT_EQ(2u, env.second.m_item_count);
    std::string command;
    ASSERT_TRUE(getparam(env.second, command));
    EXPECT_EQ("decode_message", command);
    EXPECT_EQ(0x65432101u, env.first.first.m_creation);

    Envelope reply;
    reply.first = env.first;
    addparam(reply.second, atom_string("ok"));
    addparam(reply.second, 1);
    // kNewPid starts at index 4, so its node-name atom tag is at 5; it is 18 bytes long, so
    // kNewerRef starts at 22 and its atom tag is at 25.
    Bytes expected =
        cat({{104, 2, 104, 2}, kNewPid, kNewerRef, {104, 2}, atom("ok"), {98, 0, 0, 0, 1}});
    expected[5] = 115;  // ASCII node names go out as SMALL_ATOM_EXT: the same atom
    expected[25] = 115;
    EXPECT_EQ(expected, encoded(reply));

    // With m_isext false the reference is left out and the caller tuple holds only the pid.
    reply.first.second.m_isext = false;
    Bytes noRef = encoded(reply);
    EXPECT_EQ(Bytes({104, 2, 104, 1, 88}), Bytes(noRef.begin(), noRef.begin() + 5));
}

TEST(ParamFamily, EnvelopeReaderStopsAtTheFirstFailure)
{
    Envelope env;
    CIPCParams notTuple = reading(atom("x"));
    EXPECT_FALSE(getparam(notTuple, env));
    EXPECT_EQ(0u, notTuple.m_bs.pos());
    CIPCParams noCall = reading(cat({{104, 2, 104, 2}, kNewPid, kNewerRef, atom("x")}));
    EXPECT_FALSE(getparam(noCall, env));
    // The pid was read before the bare atom failed as a call, and the envelope keeps it.
    EXPECT_EQ(9u, env.first.first.m_id);
}
