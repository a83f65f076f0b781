// Value -> exact bytes -> value, per writer and reader of the term buffer, and the malformed
// inputs a hostile or broken peer can send.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <pthread.h>
#include <random>

#include "Common/ErlUtils.h"
#include "Common/tests/PiecewiseTerm.h"
#include "Common/tests/codec_copy_term.h"
#include "Common/tests/codec_test_util.h"

namespace {

// One table row: the name shown by SCOPED_TRACE, a writer that adds exactly one value, the exact
// bytes that value must produce, and a check run on a reader positioned over those bytes.
struct RoundTrip {
    const char* name;
    std::function<void(CIPCParams&)> write;
    Bytes bytes;
    std::function<bool(CIPCParams&)> readsBack;
};

// The value is captured by copy, so the writer can be run later, and add picks its overload from
// T, not from the expected bytes.
template <class T>
std::function<void(CIPCParams&)> writes(T v)
{
    return [v](CIPCParams& p) { p.add(v); };
}

// T may differ from the written type, as the rows show: char 0xC8 is read back as int 200, and int
// -1 as long long. The value starts value-initialised and the check holds only when get succeeds
// and the value matches.
template <class T>
std::function<bool(CIPCParams&)> readsAs(T expected)
{
    return [expected](CIPCParams& p) {
        T v{};
        return p.get(v) && v == expected;
    };
}

// The PID_EXT form carries creation in one byte (the 2 at the end of its expected bytes), so it
// gets a small value; NEW_PID_EXT carries four bytes, so 0x0A0B0C0D shows their order as 10, 11,
// 12, 13.
pidext_t pid(unsigned char tag)
{
    pidext_t p;
    p.m_node = "n@h";
    p.m_id = 0x01020304;
    p.m_serial = 5;
    p.m_creation = tag == E_IPC_PID_EXT ? 2 : 0x0A0B0C0D;
    p.m_tag = tag;
    return p;
}

// As with pid(): NEW_REFERENCE_EXT holds creation in one byte (3), while NEWER_REFERENCE_EXT holds
// four (1, 0, 0, 3 for 0x01000003).
reference_t ref(unsigned char tag)
{
    reference_t r;
    r.m_node = "n@h";
    r.m_creation = tag == E_IPC_NEW_REFERENCE_EXT ? 3 : 0x01000003;
    r.id = {7, 8, 9};
    r.m_tag = tag;
    return r;
}

// Every field is compared, the tag included, so a reader that returns the right values in the
// wrong form still fails.
bool samePid(const pidext_t& a, const pidext_t& b)
{
    return a.m_node == b.m_node && a.m_id == b.m_id && a.m_serial == b.m_serial &&
           a.m_creation == b.m_creation && a.m_tag == b.m_tag;
}

bool sameRef(const reference_t& a, const reference_t& b)
{
    return a.m_node == b.m_node && a.m_creation == b.m_creation && a.id == b.id &&
           a.m_tag == b.m_tag;
}

// Every byte differs, so the expected bytes reveal the layout: Data1, Data2 and Data3 come out low
// byte first, and Data4 comes out as stored.
guid_t sampleGuid()
{
    guid_t g;
    g.Data1 = 0x11223344;
    g.Data2 = 0x5566;
    g.Data3 = 0x7788;
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(0xA0 + i);
    return g;
}

// Its bytes are kTwoInts; the tuple and list rows wrap it.
CIPCParams twoInts()
{
    CIPCParams sub;
    sub.add(1);
    sub.add(2);
    return sub;
}

// The atom "n@h" as SMALL_ATOM_EXT (tag, one-byte length 3, characters), the node field of every
// pid and reference row.
const Bytes kNode = {115, 3, 'n', '@', 'h'};
const Bytes kTwoInts = {98, 0, 0, 0, 1, 98, 0, 0, 0, 2};

// The rows pin down the writer's choices: int is always INTEGER_EXT, even for 5; char is one byte
// and reads back unsigned; unsigned always takes SMALL_BIG_EXT with 4 digits and 64-bit values
// take 8, each as a sign byte then little-endian digits (258 is 2, 1). bool is written as an atom,
// std::string and C strings as STRING_EXT with a two-byte length, and a null shared binary as an
// empty BINARY_EXT.
std::vector<RoundTrip> roundTrips()
{
    return {
        {"int 5 is always INTEGER_EXT", writes(5), {98, 0, 0, 0, 5}, readsAs(5)},
        {"int -1", writes(-1), {98, 255, 255, 255, 255}, readsAs(-1LL)},
        {"char 5", writes(char(5)), {97, 5}, readsAs(char(5))},
        {"char 0xC8 is 200", writes(char(0xC8)), {97, 200}, readsAs(200)},
        {"unsigned 1 is SMALL_BIG_EXT of 4 digits",
         writes(1u),
         {110, 4, 0, 1, 0, 0, 0},
         readsAs(1ULL)},
        {"unsigned max", writes(UINT_MAX), {110, 4, 0, 255, 255, 255, 255}, readsAs(4294967295LL)},
        {"uint64 258", writes(258ULL), {110, 8, 0, 2, 1, 0, 0, 0, 0, 0, 0}, readsAs(258ULL)},
        {"uint64 max",
         writes(ULLONG_MAX),
         {110, 8, 0, 255, 255, 255, 255, 255, 255, 255, 255},
         readsAs(ULLONG_MAX)},
        {"int64 -2", writes(-2LL), {110, 8, 1, 2, 0, 0, 0, 0, 0, 0, 0}, readsAs(-2LL)},
        {"int64 min", writes(LLONG_MIN), {110, 8, 1, 0, 0, 0, 0, 0, 0, 0, 128}, readsAs(LLONG_MIN)},
        {"true", writes(true), {115, 4, 't', 'r', 'u', 'e'}, readsAs(true)},
        {"false", writes(false), {115, 5, 'f', 'a', 'l', 's', 'e'}, readsAs(false)},
        {"text", writes(std::string("hi")), {107, 0, 2, 'h', 'i'}, readsAs(std::string("hi"))},
        {"empty text", writes(std::string()), {107, 0, 0}, readsAs(std::string())},
        {"C text", writes("hi"), {107, 0, 2, 'h', 'i'}, readsAs(std::string("hi"))},
        {"atom", writes(atom_string("ok")), {115, 2, 'o', 'k'}, readsAs(atom_string("ok"))},
        {"UTF-8 atom keeps its characters",
         writes(atom_string("\xC3\xA9")),
         {119, 2, 0xC3, 0xA9},
         readsAs(atom_string("\xC3\xA9"))},
        {"binary", writes(binary_buffer(3)), {109, 0, 0, 0, 3, 0, 0, 0}, readsAs(binary_buffer(3))},
        {"null shared binary is empty",
         writes(boost::shared_ptr<binary_buffer>()),
         {109, 0, 0, 0, 0},
         readsAs(binary_buffer())},
        {"pid read as NEW_PID_EXT", writes(pid(E_IPC_NEW_PID_EXT)),
         cat({{88}, kNode, {1, 2, 3, 4, 0, 0, 0, 5, 10, 11, 12, 13}}),
         [](CIPCParams& p) {
             // NEW_PID_EXT layout: node atom, then four bytes each of id (1, 2, 3, 4), serial (0,
             // 0, 0, 5) and creation.
             pidext_t v;
             return p.get(v) && samePid(v, pid(E_IPC_NEW_PID_EXT));
         }},
        {"pid read as PID_EXT", writes(pid(E_IPC_PID_EXT)),
         cat({{103}, kNode, {1, 2, 3, 4, 0, 0, 0, 5, 2}}),
         [](CIPCParams& p) {
             // Same as NEW_PID_EXT except the last field, creation, is a single byte.
             pidext_t v;
             return p.get(v) && samePid(v, pid(E_IPC_PID_EXT));
         }},
        {"reference read as NEWER_REFERENCE_EXT", writes(ref(E_IPC_NEWER_REFERENCE_EXT)),
         cat({{90, 0, 3}, kNode, {1, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9}}),
         [](CIPCParams& p) {
             // The two-byte id count (0, 3) comes before the node, then four-byte creation, then
             // three four-byte ids 7, 8, 9.
             reference_t v;
             return p.get(v) && sameRef(v, ref(E_IPC_NEWER_REFERENCE_EXT));
         }},
        {"reference read as NEW_REFERENCE_EXT", writes(ref(E_IPC_NEW_REFERENCE_EXT)),
         cat({{114, 0, 3}, kNode, {3, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9}}),
         [](CIPCParams& p) {
             // Differs from NEWER_REFERENCE_EXT only in the one-byte creation.
             reference_t v;
             return p.get(v) && sameRef(v, ref(E_IPC_NEW_REFERENCE_EXT));
         }},
        {"guid in memory order",
         writes(sampleGuid()),
         {109,  0,    0,    0,    16,   0x44, 0x33, 0x22, 0x11, 0x66, 0x55,
          0x88, 0x77, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
         [](CIPCParams& p) {
             // Written as a 16-byte BINARY_EXT.
             guid_t g;
             return p.get(g) && g == sampleGuid();
         }},
        {"tuple", [](CIPCParams& p) { p.add(twoInts(), E_IPC_SMALL_TUPLE_EXT); },
         cat({{104, 2}, kTwoInts}),
         [](CIPCParams& p) {
             // Reading a CIPCParams takes the whole tuple as a sub-buffer whose item count is the
             // arity; its elements are then read from it in order.
             CIPCParams s;
             int a, b;
             return p.get(s) && s.m_item_count == 2 && s.get(a) && s.get(b) && a == 1 && b == 2;
         }},
        {"list", [](CIPCParams& p) { p.add(twoInts(), E_IPC_ARRAY); },
         cat({{108, 0, 0, 0, 2}, kTwoInts, {106}}),
         [](CIPCParams& p) {
             // The sub-buffer holds only the elements: neither the LIST_EXT header nor the closing
             // nil is part of its bytes.
             CIPCParams s;
             return p.get(s) && s.m_item_count == 2 && bytesOf(s) == kTwoInts;
         }},
        {"empty list buffer",
         [](CIPCParams& p) { p.add(CIPCParams(), E_IPC_ARRAY); },
         {108, 0, 0, 0, 0, 106},
         [](CIPCParams& p) {
             // An empty sub-buffer is still written as LIST_EXT of length 0 plus nil; read back,
             // it has no items and gettype 0, meaning nothing is left to read.
             CIPCParams s;
             return p.get(s) && s.m_item_count == 0 && s.gettype() == 0;
         }},
    };
}

}  // namespace

// Each row is written into a fresh buffer, compared byte for byte and counted as one item, then
// read back from the expected bytes.
TEST(TermCodec, ValueToExactBytesToValue)
{
    for (const RoundTrip& c : roundTrips()) {
        SCOPED_TRACE(c.name);
        CIPCParams out;
        c.write(out);
        EXPECT_EQ(c.bytes, bytesOf(out));
        EXPECT_EQ(1u, out.m_item_count);
        CIPCParams in = reading(c.bytes);
        EXPECT_TRUE(c.readsBack(in));
        // The cursor standing at the end proves the reader consumed the whole term and not just a
        // prefix; gettype 0 then confirms nothing follows.
        EXPECT_EQ(c.bytes.size(), in.m_bs.pos());
        EXPECT_EQ(0, in.gettype());
    }
}

TEST(TermCodec, LongTextBecomesOneListElement)
{
    // 65535 is the largest length STRING_EXT's two-byte field can hold; at 65536 the writer falls
    // back to a list of one-byte integers.
    std::string longest(65535, 'x'), longer(65536, 'y');
    CIPCParams out;
    out.add(longest);
    out.add(longer);
    EXPECT_EQ(2u, out.m_item_count);
    // 3 header bytes plus 65535 characters, then 5 list header bytes, 2 bytes (97 and the byte)
    // per character, and 1 nil: 196616 in all.
    EXPECT_EQ(3u + 65535 + 5 + 2 * 65536 + 1, out.adv.size());
    CIPCParams in = reading(bytesOf(out));
    // gettype reports the tag of the next term without consuming it, so it shows the form the
    // writer picked for each string.
    EXPECT_EQ(E_IPC_STRING_EXT, in.gettype());
    std::string a, b;
    ASSERT_TRUE(in.get(a));
    EXPECT_EQ(E_IPC_ARRAY, in.gettype());
    ASSERT_TRUE(in.get(b));
    EXPECT_EQ(longest, a);
    EXPECT_EQ(longer, b);
}

// 255 bytes is the longest Latin-1 atom written (2 header bytes plus text); at 256 add throws
// instead of writing a term the runtime would refuse.
TEST(TermCodec, AtomsTheRuntimeWouldRefuseAreNotWritten)
{
    CIPCParams out;
    out.add(atom_string(std::string(255, 'a')));
    EXPECT_EQ(2u + 255, out.adv.size());
    EXPECT_THROW(out.add(atom_string(std::string(256, 'a'))), PortException);

    std::string e200, e256;
    for (int i = 0; i < 200; ++i)
        e200 += "\xC3\xA9";
    for (int i = 0; i < 256; ++i)
        e256 += "\xC3\xA9";
    CIPCParams utf8;
    utf8.add(atom_string(e200));  // 400 bytes but 200 characters: ATOM_UTF8_EXT
    // 118 is ATOM_UTF8_EXT with a two-byte length, here 1 * 256 + 144 = 400 bytes. The limit
    // counts characters, so 256 two-byte characters are refused while 200 pass.
    EXPECT_EQ(Bytes({118, 1, 144}), Bytes(utf8.adv.data.begin(), utf8.adv.data.begin() + 3));
    EXPECT_THROW(utf8.add(atom_string(e256)), PortException);
    // The refused add leaves the item count at one, so a throwing add does not count.
    EXPECT_EQ(1u, utf8.m_item_count);
}

// 256 elements exceed the one-byte arity of SMALL_TUPLE_EXT, so the writer switches to
// LARGE_TUPLE_EXT (105) with a four-byte arity, 0, 0, 1, 0, before the first element 97, 0.
TEST(TermCodec, LargeTuplesAreNeverWrittenWithAWrappedArity)
{
    CIPCParams sub;
    for (int i = 0; i < 256; ++i)
        sub.add(char(i));
    CIPCParams out;
    out.add(sub, E_IPC_SMALL_TUPLE_EXT);
    EXPECT_EQ(Bytes({105, 0, 0, 1, 0, 97, 0}),
              Bytes(out.adv.data.begin(), out.adv.data.begin() + 7));
    CIPCParams in = reading(bytesOf(out));
    CIPCParams back;
    ASSERT_TRUE(in.get(back));
    EXPECT_EQ(256u, back.m_item_count);
}

// Each row is a valid term whose value does not fit the target type. The readers judge by form as
// well as value: SMALL_BIG_EXT is refused for int and unsigned even when it holds 1, and a 9-digit
// big holding 2^64 is refused for uint64.
TEST(TermCodec, IntegerReadersRefuseWhatDoesNotFit)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<bool(CIPCParams&)> read;
    };
    const Case cases[] = {
        {"unsigned from SMALL_BIG_EXT",
         {110, 4, 0, 1, 0, 0, 0},
         [](CIPCParams& p) {
             unsigned v;
             return p.get(v);
         }},
        {"int from SMALL_BIG_EXT",
         {110, 4, 0, 1, 0, 0, 0},
         [](CIPCParams& p) {
             int v;
             return p.get(v);
         }},
        {"unsigned from negative",
         {98, 255, 255, 255, 255},
         [](CIPCParams& p) {
             unsigned v;
             return p.get(v);
         }},
        {"uint64 from negative",
         {98, 255, 255, 255, 255},
         [](CIPCParams& p) {
             unsigned long long v;
             return p.get(v);
         }},
        {"uint64 from negative big",
         {110, 1, 1, 5},
         [](CIPCParams& p) {
             unsigned long long v;
             return p.get(v);
         }},
        {"uint64 from 2^64",
         {110, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         [](CIPCParams& p) {
             unsigned long long v;
             return p.get(v);
         }},
        {"int64 from 2^63",
         {110, 8, 0, 0, 0, 0, 0, 0, 0, 0, 128},
         [](CIPCParams& p) {
             long long v;
             return p.get(v);
         }},
        {"int64 from -(2^63+1)",
         {110, 8, 1, 1, 0, 0, 0, 0, 0, 0, 128},
         [](CIPCParams& p) {
             long long v;
             return p.get(v);
         }},
        {"char from INTEGER_EXT",
         {98, 0, 0, 0, 1},
         [](CIPCParams& p) {
             char v;
             return p.get(v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPCParams in = reading(c.bytes);
        EXPECT_FALSE(c.read(in));
        // A refused read consumes nothing, so the caller can retry with another type.
        EXPECT_EQ(0u, in.m_bs.pos());
    }
    // LARGE_BIG_EXT with 10 digits, only the first of them nonzero (7): high zero digits do not
    // count against the 8-byte limit.
    CIPCParams leadingZeroDigits = reading({111, 0, 0, 0, 10, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    unsigned long long v = 0;
    EXPECT_TRUE(leadingZeroDigits.get(v));
    EXPECT_EQ(7u, v);
}

// The text reader accepts nil, byte lists, binaries and every atom form; each starts from "old" to
// show the result replaces it, with "" for nil.
TEST(TermCodec, TextReaderForms)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"nil", {106}, ""},
        {"list of bytes", {108, 0, 0, 0, 2, 97, 'h', 97, 'i', 106}, "hi"},
        {"binary", {109, 0, 0, 0, 2, 'h', 'i'}, "hi"},
        {"ATOM_EXT", {100, 0, 2, 'h', 'i'}, "hi"},
        {"Latin-1 atom comes out as UTF-8", {115, 1, 0xE9}, "\xC3\xA9"},
        {"ATOM_UTF8_EXT", {118, 0, 2, 0xC3, 0xA9}, "\xC3\xA9"},
        {"SMALL_ATOM_UTF8_EXT", {119, 2, 0xC3, 0xA9}, "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPCParams in = reading(c.bytes);
        std::string s = "old";
        EXPECT_TRUE(in.get(s));
        EXPECT_EQ(c.text, s);
        EXPECT_EQ(c.bytes.size(), in.m_bs.pos());
    }
    // b starts true, so the false afterwards shows the read succeeded and wrote false for an atom
    // other than true.
    bool b = true;
    CIPCParams yes = reading({119, 3, 'y', 'e', 's'});
    EXPECT_TRUE(yes.get(b));
    EXPECT_FALSE(b);
}

TEST(TermCodec, BinaryReadInPlacePointsIntoTheBuffer)
{
    // A tuple of two binaries: "abc" at offset 7 (2 tuple header bytes plus 5 binary header
    // bytes), then an empty one.
    CIPCParams in = reading({104, 2, 109, 0, 0, 0, 3, 'a', 'b', 'c', 109, 0, 0, 0, 0});
    CIPCParams::Inside tuple(in);
    ASSERT_TRUE(tuple.entered());
    binary_span abc, empty;
    ASSERT_TRUE(in.get(abc));
    // The span points into the reader's own data rather than at a copy, so it is valid only while
    // that buffer lives.
    EXPECT_EQ(in.adv.lpdata() + 7, abc.data);
    EXPECT_EQ(3u, abc.size);
    ASSERT_TRUE(in.get(empty));
    EXPECT_EQ(0u, empty.size);

    // A STRING_EXT is refused without moving the cursor, and a binary that claims 5 bytes but has
    // 2 throws; both leave the span null, so it is set only once the whole binary is present.
    binary_span untouched;
    CIPCParams text = reading({107, 0, 1, 'a'});
    EXPECT_FALSE(text.get(untouched));
    EXPECT_EQ(0u, text.m_bs.pos());
    EXPECT_EQ(nullptr, untouched.data);
    CIPCParams cut = reading({109, 0, 0, 0, 5, 1, 2});
    EXPECT_THROW(cut.get(untouched), Utils::Serializer::exception);
    EXPECT_EQ(nullptr, untouched.data);
}

// Cut short, improper, unknown, too deep, huge: each with what the reader answers and where
// the cursor stands afterwards.
TEST(TermCodec, MalformedInputs)
{
    // False means the reader returns false, Throws means it raises the serializer's exception; pos
    // is where the cursor must stand afterwards. Readers differ here: some rewind to the term's
    // start, others stop after what they consumed.
    enum Expect { False, Throws };
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<bool(CIPCParams&)> read;
        Expect expect;
        size_t pos;
    };
    auto text = [](CIPCParams& p) {
        std::string s;
        return p.get(s);
    };
    auto tuple = [](CIPCParams& p) {
        CIPCParams s;
        return p.get(s);
    };
    auto binary = [](CIPCParams& p) {
        binary_buffer b;
        return p.get(b);
    };
    auto uint64 = [](CIPCParams& p) {
        unsigned long long v;
        return p.get(v);
    };
    auto pidr = [](CIPCParams& p) {
        pidext_t v;
        return p.get(v);
    };
    auto refr = [](CIPCParams& p) {
        reference_t v;
        return p.get(v);
    };
    auto atom = [](CIPCParams& p) {
        atom_string v;
        return p.get(v);
    };
    // deep is one level past the depth limit. pidInPid is a one-element tuple followed by 100000
    // NEW_PID_EXT tags, each pid's node being the next pid, so its nesting exceeds any depth
    // limit.
    Bytes deep = nestedTuples(IPC_MAX_TERM_DEPTH + 1);
    Bytes pidInPid = {104, 1};
    pidInPid.insert(pidInPid.end(), 100000, 88);
    // Lengths are read as 32-bit counts, so rows such as the 4 GiB binary and the 4 G list must
    // fail from the bytes actually present instead of allocating what the header claims.
    const Case cases[] = {
        {"empty buffer", {}, text, False, 0},
        {"text cut short", {107, 0, 5, 'a', 'b'}, text, False, 3},
        {"atom cut short", {115, 9, 'a'}, atom, False, 2},
        {"binary cut short", {109, 0, 0, 0, 5, 1, 2}, binary, Throws, 5},
        {"binary of 4 GiB in 9 bytes", {109, 255, 255, 255, 255, 1, 2, 3, 4}, binary, Throws, 5},
        {"tuple cut short", {104, 2, 97, 1}, tuple, Throws, 0},
        {"list of 4 G elements", {108, 255, 255, 255, 255, 106}, tuple, Throws, 0},
        {"byte list of 4 G elements", {108, 255, 255, 255, 255, 106}, text, False, 5},
        {"improper list", {108, 0, 0, 0, 1, 115, 1, 'a', 115, 1, 'b'}, tuple, False, 0},
        {"improper byte list", {108, 0, 0, 0, 1, 97, 'h', 97, 'i'}, text, False, 7},
        {"byte list with a wide integer", {108, 0, 0, 0, 1, 98, 0, 0, 0, 1, 106}, text, False, 5},
        {"nil is no list", {106}, tuple, False, 0},
        {"unknown tag", {200, 1, 2}, text, False, 0},
        {"unknown tag inside a tuple", {104, 1, 200, 1}, tuple, False, 0},
        {"tuple nested too deeply", deep, tuple, False, 0},
        {"pids nested as each other's node", pidInPid, tuple, False, 0},
        {"big of 4 G digits", {111, 255, 255, 255, 255, 0, 1}, uint64, Throws, 5},
        {"reference with 65535 ids missing",
         {90, 255, 255, 119, 1, 'a', 0, 0, 0, 1},
         refr,
         Throws,
         10},
        {"pid whose node is no atom",
         {88, 97, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         pidr,
         False,
         1},
        {"pid cut short", {103, 115, 1, 'a', 0, 0}, pidr, Throws, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPCParams in = reading(c.bytes);
        if (c.expect == Throws)
            EXPECT_THROW(c.read(in), Utils::Serializer::exception);
        else
            EXPECT_FALSE(c.read(in));
        // The cursor position is checked for thrown and refused reads alike.
        EXPECT_EQ(c.pos, in.m_bs.pos());
    }
}

TEST(TermCodec, KnownTagsNestWithoutBeingCutShort)
{
    // Each row wraps one term of another known tag in a tuple; the last tuple holds a fun followed
    // by nil.
    const Bytes cases[] = {
        {104, 1, 116, 0, 0, 0, 1, 97, 1, 97, 2},                        // map
        {104, 1, 70, 64, 9, 33, 251, 84, 68, 45, 24},                   // NEW_FLOAT_EXT
        {104, 1, 119, 2, 0xC3, 0xA9},                                   // UTF-8 atom
        {104, 1, 88, 119, 1, 'n', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},  // NEW_PID_EXT
        {104, 1, 89, 119, 1, 'n', 0, 0, 0, 1, 0, 0, 0, 1},              // NEW_PORT_EXT
        {104, 1, 90, 0, 1, 119, 1, 'n', 0, 0, 0, 1, 0, 0, 0, 7},        // NEWER_REFERENCE_EXT
        {104, 1, 118, 0, 2, 0xC3, 0xA9},                                // ATOM_UTF8_EXT
        {104, 2, 113, 115, 1, 'm', 115, 1, 'f', 97, 2, 106},            // fun m:f/2, then nil
    };
    for (const Bytes& b : cases) {
        CIPCParams in = reading(b);
        // get_size must measure the whole tuple exactly, the inner term included.
        EXPECT_EQ(b.size(), get_size(in.m_bs));
        CIPCParams sub;
        EXPECT_TRUE(in.get(sub));
        // Reading it as a sub-buffer must consume exactly the same number of bytes.
        EXPECT_EQ(b.size(), in.m_bs.pos());
    }
}

TEST(TermCodec, SizeOfAnUnknownTermThrows)
{
    // get_size cannot measure the unknown tag 200 inside the tuple, so it throws; the cursor is
    // then still at the start.
    CIPCParams in = reading({104, 1, 200});
    EXPECT_THROW(get_size(in.m_bs), Utils::Serializer::exception);
    EXPECT_EQ(0u, in.m_bs.pos());
}

TEST(TermCodec, NilAndImproperListsAreNoBuffers)
{
    CIPCParams nil = reading({106});
    CIPCParams sub;
    // Nil is refused as a sub-buffer, and gettype still reporting E_IPC_NIL shows nothing was
    // consumed.
    EXPECT_FALSE(nil.get(sub));
    EXPECT_EQ(E_IPC_NIL, nil.gettype());
}

TEST(TermCodec, UnsetReferenceWritesNothing)
{
    // A reference with m_isext false adds no bytes and no item, and leaves the data unallocated.
    reference_t r;
    r.m_isext = false;
    CIPCParams out;
    out.add(r);
    EXPECT_EQ(0u, out.adv.size());
    EXPECT_EQ(0u, out.m_item_count);
    EXPECT_EQ(nullptr, out.adv.lpdata());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, out.gettype());
}

TEST(TermCodec, CopyReadsAheadWithoutMovingTheOriginal)
{
    CIPCParams out;
    out.add(1);
    out.add(2);
    out.add(3);
    CIPCParams in = reading(bytesOf(out));
    int v;
    in.get(v);
    in.get(v);
    // The copy starts at the original's cursor, 10 bytes in (two 5-byte INTEGER_EXT terms), and
    // reads ahead on its own.
    CIPCParams copy(in);
    ASSERT_TRUE(copy.get(v));
    EXPECT_EQ(3, v);
    EXPECT_TRUE(copy.empty());
    // The original has not moved and reads the same third value.
    EXPECT_EQ(10u, in.m_bs.pos());
    ASSERT_TRUE(in.get(v));
    EXPECT_EQ(3, v);
}

TEST(TermCodec, WritesAfterGrowthKeepEveryByte)
{
    CIPCParams out;
    // The buffer reallocates many times as it grows; each int takes 5 bytes, so 100000 of them
    // make 500000.
    for (int i = 0; i < 100000; ++i)
        out.add(i);
    ASSERT_EQ(500000u, out.adv.size());
    CIPCParams in = reading(bytesOf(out));
    for (int i = 0; i < 100000; ++i) {
        int v = -1;
        ASSERT_TRUE(in.get(v));
        ASSERT_EQ(i, v);
    }
}

namespace {

// Reads the nested tuples down to the atom; the first read walks all levels at once.
void* readNestedOnSmallStack(void* arg)
{
    Bytes* bytes = static_cast<Bytes*>(arg);
    CIPCParams level = reading(*bytes);
    unsigned depth = 0;
    CIPCParams sub;
    // Each get takes the next level as the new buffer; the loop ends when the remaining term is
    // the atom, not a tuple.
    while (level.get(sub)) {
        ++depth;
        level = sub;
    }
    atom_string a;
    // The depth count must equal the limit, so nestedTuples(n) yields n tuple levels around the
    // atom a.
    bool ok = level.get(a) && a.as_str() == "a" && depth == IPC_MAX_TERM_DEPTH;
    // Returning arg on success lets the joining thread compare the pointer it passed.
    return ok ? arg : nullptr;
}

}  // namespace

TEST(TermCodec, TermAtTheDepthLimitDecodesOnA128KiBStack)
{
    Bytes bytes = nestedTuples(IPC_MAX_TERM_DEPTH);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The thread gets only a 128 KiB stack, so decoding a term at the depth limit must fit in it.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, readNestedOnSmallStack, &bytes));
    void* result = nullptr;
    pthread_join(thread, &result);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(&bytes, result);
}

TEST(TermCodec, InPlaceTuplesAndListsMatchClosedSubBuffers)
{
    // The sizes cover empty, small, and both sides of the one-byte arity boundary (255, 256) plus
    // 300.
    for (int n : {0, 2, 255, 256, 300}) {
        SCOPED_TRACE(n);
        CIPCParams sub;
        for (int i = 0; i < n; ++i)
            sub.add(i);
        for (ipc_types_t kind : {E_IPC_SMALL_TUPLE_EXT, E_IPC_ARRAY}) {
            CIPCParams closed, inPlace;
            closed.add('x');
            inPlace.add('x');
            closed.add(sub, kind);
            // InPlace writes the header into the parent and lets elements be added to the parent
            // directly; close() must produce the same bytes as adding a finished sub-buffer.
            CIPCParams::InPlace nested(inPlace, kind);
            for (int i = 0; i < n; ++i)
                inPlace.add(i);
            nested.close();
            inPlace.add('y');
            closed.add('y');
            EXPECT_EQ(bytesOf(closed), bytesOf(inPlace));
            // x, the nested term and y make three: the elements written inside count toward the
            // nested term, not the parent.
            EXPECT_EQ(3u, inPlace.m_item_count);
        }
    }
}

// A list closed with closeList() that got no element holds [], as every empty list the codec
// writes; one with elements is closed as close() closes it.
TEST(TermCodec, ListClosedWithoutElementsHoldsNil)
{
    // A one-element list whose element is nil, followed by the nil tail.
    const Bytes emptyList = {108, 0, 0, 0, 1, 106, 106};
    const Bytes expected[] = {emptyList, term::list({term::i4(0)}),
                              term::list({term::i4(0), term::i4(1)})};
    for (int n = 0; n < 3; ++n) {
        CIPCParams out;
        CIPCParams::InPlace list(out, E_IPC_ARRAY);
        for (int i = 0; i < n; ++i)
            out.add(i);
        list.closeList();
        EXPECT_EQ(expected[n], bytesOf(out)) << n;
        EXPECT_EQ(1u, out.itemCount()) << n;
    }
    // What counts is the elements written: a value that writes nothing adds none.
    CIPCParams out;
    // open and closeList on the buffer itself do what InPlace does.
    CIPCParams::Nested nested = out.open(E_IPC_ARRAY);
    // An empty Optional writes nothing, so the list still gets the nil element.
    addparam(out, Optional<int>());
    out.closeList(nested);
    EXPECT_EQ(emptyList, bytesOf(out));
}

TEST(TermCodec, ReadingInPlaceStaysInsideTheTerm)
{
    using namespace term;
    // {{{a, 1}}, {b, 2}}: two tuples nested inside the first element, then a second element.
    Bytes bytes = tuple({tuple({tuple({atom("a"), i4(1)})}), tuple({atom("b"), i4(2)})});
    CIPCParams in = reading(bytes);
    {
        CIPCParams::Inside outer(in);
        ASSERT_TRUE(outer.entered());
        CIPCParams::Inside inner(in);
        ASSERT_TRUE(inner.entered());
        int v = 0;
        EXPECT_FALSE(getparam(in, "b", v));  // {b, 2} lies outside the inner tuple
        EXPECT_TRUE(getparam(in, "a", v));
        EXPECT_EQ(1, v);
        // The copy inherits the narrowed range, so one field exhausts it.
        CIPCParams copy(in);
        CIPCParams field;
        EXPECT_TRUE(copy.get(field));
        EXPECT_TRUE(copy.empty());
        // Only the inner term is finished.
        inner.finish();
    }
    EXPECT_EQ(0u, in.m_bs.pos());  // the outer one was not finished
    EXPECT_EQ(bytes.size(), in.m_bs.size());
}

TEST(TermCodec, ThrowInsideATermRestoresTheRange)
{
    using namespace term;
    // The tuple {<<"xy">>} takes 9 bytes (2 tuple header, 5 binary header, 2 data) and the atom z
    // adds 3, so 12 in all.
    CIPCParams in = reading(cat({tuple({bin("xy")}), atom("z")}));
    {
        CIPCParams::Inside t(in);
        ASSERT_TRUE(t.entered());
        // Inside the tuple, the visible size shrinks to the tuple's 9 bytes.
        EXPECT_EQ(9u, in.m_bs.size());
        // Bytes that lie behind the tuple are out of reach while inside it.
        EXPECT_THROW(in.m_bs.read(8), Utils::Serializer::exception);
    }
    // Leaving the scope without finish, after the throw, restores the cursor and the full size.
    EXPECT_EQ(0u, in.m_bs.pos());
    EXPECT_EQ(12u, in.m_bs.size());
}

namespace {

// Bytes drawn mostly from the tags and small lengths the codec knows, so that random inputs
// reach deep into the readers instead of stopping at the first byte.
Bytes randomTerm(std::mt19937& rng)
{
    // Every tag the codec reads, plus lengths 0, 1, 2 and 255 that make counts small or maximal.
    static const unsigned char interesting[] = {70,  82,  88,  89,  90,  97,  98,  100, 103,
                                                104, 105, 106, 107, 108, 109, 110, 111, 113,
                                                114, 115, 116, 118, 119, 0,   1,   2,   255};
    std::uniform_int_distribution<size_t> length(0, 48);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<size_t> which(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // 0 to 48 bytes; three bytes in four come from the list and the rest are fully random.
    Bytes b(length(rng));
    for (unsigned char& c : b)
        c = pick(rng) ? interesting[which(rng)] : static_cast<unsigned char>(byte(rng));
    return b;
}

}  // namespace

TEST(TermCodec, RandomInputsGiveFalseOrTheOverrunErrorNeverMore)
{
    // A fixed seed makes any failure repeat, and the index printed with it identifies the input.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 20000; ++i) {
        Bytes b = randomTerm(rng);
        CIPCParams in = reading(b), out;
        // Only these two exception types are tolerated; anything else escaping fails the test, as
        // a crash does.
        try {
            if (codec_copy::copyTerm(in, out)) {
                // Whatever was read re-encodes to something the codec reads again.
                CIPCParams again = reading(bytesOf(out)), twice;
                ASSERT_TRUE(codec_copy::copyTerm(again, twice)) << i;
            }
            std::pair<std::pair<pidext_t, reference_t>, CIPCParams> envelope;
            CIPCParams in2 = reading(b);
            // The results of these two reads are ignored: only that they return or throw one of
            // the two types matters.
            getparam(in2, envelope);
            std::map<std::string, std::string> m;
            CIPCParams in3 = reading(b);
            getparam(in3, m);
        } catch (const Utils::Serializer::exception&) {
        } catch (const PortException&) {
        }
    }
}

// A term written in pieces travels to the buffer it ends, through copies and tuples, and
// is counted as one element; a list cannot take it, since the list's end would follow it.
TEST(TermCodec, TailTravelsToTheBufferItEnds)
{
    // The piece holds the bytes 97, 1, the integer 1, which stay outside the buffers' own data.
    auto tail = boost::make_shared<PiecewiseTerm>(std::vector<unsigned char>{97, 1});
    CIPCParams result;
    result.addTail(tail);
    // The tail counts as one element although its bytes are not in adv.
    EXPECT_EQ(1u, result.m_item_count);
    CIPCParams body;
    makeReply("ok", body, result);
    EXPECT_EQ(2u, body.m_item_count);
    const CIPCParams copy = body;
    CIPCParams frame;
    addparam(frame, copy);
    // The tail travels by pointer through the copy and addparam to the outer buffer.
    EXPECT_EQ(tail, frame.tail());
    // {ok, 1} once the tail's bytes follow the frame's.
    std::vector<unsigned char> whole = frame.adv.data;
    whole.insert(whole.end(), {97, 1});
    EXPECT_EQ((std::vector<unsigned char>{104, 2, 115, 2, 'o', 'k', 97, 1}), whole);

    CIPCParams list;
    // Adding a buffer that ends in a tail to a list throws, since the list's closing nil would
    // have to follow the tail's bytes.
    EXPECT_THROW(list.add(result, E_IPC_ARRAY), std::logic_error);
}
