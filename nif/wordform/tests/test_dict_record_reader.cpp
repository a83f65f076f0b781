// Reading dictionary records in steps: every record read as the codec's keyed readers read it in
// one go, however the steps are cut, and every long part of a record read across many steps.
#include "nif/wordform/src/dict_record_reader.h"
#include "nif/wordform/tests/term_bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace wordform {

// The one-go reader the library used before reading in steps: the codec's own keyed readers.
namespace one_go {

// Enters the level's container and reads weight, elements, hcount and data by key. It fails only
// when the term is no container; members that are absent or of the wrong kind leave those fields
// as they were, except data.
bool getparam(CIPCParams& in, level_record& level)
{
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    ::getparam(in, "weight", level.weight);
    // Read through a local unsigned long long and copied only when found, so a missing or
    // unreadable count keeps the old value.
    unsigned long long elements;
    if (::getparam(in, "elements", elements))
        level.elements = elements;
    ::getparam(in, "hcount", level.hcount);
    binary_span bits;
    // data becomes the found binary's span into the terms' buffer, or an empty span when there is
    // none.
    level.data = ::getparam(in, "data", bits) ? bits : binary_span();
    return true;
}

// A distinct type, so the keyed getparam below picks the overload that also takes a text.
struct threshold_list {
    std::vector<int32_t> values;
};

// A container of thresholds is read up to its first value that is not an int. Otherwise a text
// gives one threshold per byte; for example the text bytes 3, 200 give {3, 200}.
bool getparam(CIPCParams& in, threshold_list& thresholds)
{
    CIPCParams::Inside list(in);
    if (list.entered()) {
        list.finish();
        int value;
        while (in.get(value))
            thresholds.values.push_back(value);
        return true;
    }
    std::string text;
    if (!in.get(text))
        return false;
    // The byte is taken as unsigned char, so 200 stays 200 rather than turning negative.
    for (unsigned char c : text)
        thresholds.values.push_back(c);
    return true;
}

// Reads ver, tresh_hold and lvl by key. It fails only when the term is no container or its level
// list is longer than max_levels.
bool read(CIPCParams& in, dict_record& out, size_t max_levels)
{
    CIPCParams::Inside record(in);
    if (!record.entered())
        return false;
    record.finish();
    std::string ver;
    // ver keeps its old value when it is absent or not a text.
    if (::getparam(in, "ver", ver))
        out.ver = ver;
    threshold_list thresholds;
    ::getparam(in, "tresh_hold", thresholds);
    out.tresh_hold = std::move(thresholds.values);
    bool too_many = false;
    getKeyed(in, "lvl", [&](CIPCParams& list) {
        {
            // The list's header is read in this inner scope, before the list itself, so an
            // over-long count refuses the record without any level being read.
            CIPCParams::KeepCursor keep(list);
            unsigned char tag;
            uint32_t count;
            too_many = list.readHeader(tag, count) && count > max_levels;
        }
        std::vector<level_record> read;
        // When there are too many levels, nothing is read, and out.lvl is still replaced by the
        // empty vector.
        const bool ok = !too_many && ::getparam(list, read);
        out.lvl = std::move(read);
        return ok;
    });
    // A malformed lvl value does not fail the record; only the bound on the level count does.
    return !too_many;
}

}  // namespace one_go

// The vector reader finds one_go::getparam for level_record by its namespace-wide lookup.
bool getparam(CIPCParams& in, level_record& level) { return one_go::getparam(in, level); }

namespace {

using namespace term_bytes;

struct outcome {
    bool ok = false;
    dict_record record;
};

// reset_pos puts both readers at the term's first byte. A serializer exception leaves ok false, so
// a throw and a refusal compare as the same outcome.
outcome read_one_go(CIPCParams& terms, size_t max_levels)
{
    outcome o;
    terms.reset_pos();
    try {
        o.ok = one_go::read(terms, o.record, max_levels);
    } catch (const Utils::Serializer::exception&) {
    }
    return o;
}

// Read in steps, a budget cutting every `cut_every`-th question (0: never); `steps` counts them.
outcome read_in_steps(CIPCParams& terms, size_t max_levels, unsigned cut_every,
                      size_t* steps = nullptr)
{
    outcome o;
    terms.reset_pos();
    size_t n = 0;
    try {
        dict_record_reader reader(terms, max_levels);
        job_state s;
        // A fresh budget for each step; 0 gives an unlimited budget, so the loop runs a single
        // step.
        do {
            work_budget budget =
                cut_every ? work_budget::every(cut_every) : work_budget::unlimited();
            s = reader.step(budget);
            // n also counts the final step, the one that stops running.
            ++n;
        } while (s == job_state::running);
        o.ok = s == job_state::done;
        // The record is taken only when the reader ended done.
        if (o.ok)
            o.record = reader.record();
    } catch (const Utils::Serializer::exception&) {
    }
    if (steps)
        *steps = n;
    return o;
}

// Both must agree on success; records are compared only when both succeeded.
void expect_same(const outcome& a, const outcome& b)
{
    ASSERT_EQ(a.ok, b.ok);
    if (!a.ok)
        return;
    EXPECT_EQ(a.record.ver, b.record.ver);
    EXPECT_EQ(a.record.tresh_hold, b.record.tresh_hold);
    ASSERT_EQ(a.record.lvl.size(), b.record.lvl.size());
    for (size_t i = 0; i < a.record.lvl.size(); ++i) {
        const level_record &x = a.record.lvl[i], &y = b.record.lvl[i];
        EXPECT_EQ(x.weight, y.weight) << i;
        EXPECT_EQ(x.elements, y.elements) << i;
        EXPECT_EQ(x.hcount, y.hcount) << i;
        EXPECT_EQ(x.data.data, y.data.data) << i;  // the same bytes of the same buffer
        EXPECT_EQ(x.data.size, y.data.size) << i;
    }
}

// Records of every shape the readers tell apart: members as tuples and lists, proper or not, in
// any order, missing, doubled, without values; values of the right and wrong kinds.
class record_maker {
public:
    // The seed fixes every choice, so each seed always makes the same record.
    explicit record_maker(unsigned seed) : m_random(seed) {}

    // Zero to six members, their keys drawn from real names and the near misses note, lv and
    // levels.
    bytes record()
    {
        std::vector<bytes> members;
        for (int n = pick(7); n > 0; --n)
            members.push_back(member({"ver", "tresh_hold", "lvl", "note", "lv", "levels"},
                                     [this](const std::string& k) {
                                         // Each key gets a value of the kind it expects, sometimes
                                         // wrong; unknown keys get any().
                                         return k == "ver"          ? text()
                                                : k == "tresh_hold" ? thresholds()
                                                : k == "lvl"        ? levels()
                                                                    : any();
                                     }));
        return container(members);
    }

private:
    int pick(int n) { return static_cast<int>(m_random() % unsigned(n)); }

    template <class Value>
    bytes member(std::initializer_list<const char*> keys, Value value)
    {
        const std::string key = *(keys.begin() + pick(int(keys.size())));
        // Cases 0 to 7 are malformed members. The other four of the twelve are proper, one in
        // three of them written as a two-element list instead of a pair.
        switch (pick(12)) {
        case 0:
            return i4(pick(100));  // no pair: hides what follows
        case 1:
            return nil();  // the same
        case 2:
            return tuple({atom(key)});  // a name without a value
        case 3:
            return tuple({atom(key), value(key), small(1)});
        case 4:
            return list_of({atom(key), value(key)}, small(3));  // improper
        case 5:
            return tuple({string_ext(key), value(key)});
        case 6:
            return tuple({binary_of(bytes(key.begin(), key.end())), value(key)});
        case 7:
            return tuple({});
        default:
            return pick(3) == 0 ? list({atom(key), value(key)}) : pair(key, value(key));
        }
    }

    // One in six a proper list, one in six a list ended by small(1) or nil, and four in six a
    // tuple.
    bytes container(const std::vector<bytes>& items)
    {
        switch (pick(6)) {
        case 0:
            return list_of(items);
        case 1:
            return list_of(items, pick(2) ? small(1) : nil());
        default:
            return tuple_of(items);
        }
    }

    // Values a reader may or may not take as a text: atoms, strings, binaries, nil, lists of
    // characters, and a list broken by i4(300).
    bytes text()
    {
        switch (pick(8)) {
        case 0:
            return atom("v" + std::to_string(pick(1000)));
        case 1:
            return string_ext(std::string(size_t(pick(40)), 'x'));
        case 2:
            return binary_of(bytes(size_t(pick(40)), 'y'));
        case 3:
            return nil();
        case 4:
            return small_list(size_t(pick(20)), 'z');
        case 5:
            return list_of({small('a'), i4(300), small('b')});
        default:
            return any();
        }
    }

    // Integers in several encodings and sizes, with an atom and a fixed small value among them.
    bytes integer()
    {
        switch (pick(7)) {
        case 0:
            return small(static_cast<unsigned char>(pick(256)));
        case 1:
            return i4(pick(2000) - 1000);
        case 2:
            return {110, 1, 0, 5};
        case 3:
            return large_big(pick(2),
                             {static_cast<unsigned char>(pick(2)), 0, 0, 0, 0, 0, 0, 0, 0, 0});
        case 4:
            return large_big(false, {1, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(pick(2))});
        case 5:
            return atom("x");
        default:
            return small(7);
        }
    }

    bytes thresholds()
    {
        std::vector<bytes> items;
        for (int n = pick(5); n > 0; --n)
            items.push_back(integer());
        // One threshold value in four is a text instead of a container.
        return pick(4) == 0 ? text() : container(items);
    }

    bytes levels()
    {
        std::vector<bytes> items;
        for (int n = pick(5); n > 0; --n)
            items.push_back(pick(6) == 0 ? any() : level());
        return pick(6) == 0 ? text() : container(items);
    }

    bytes level()
    {
        std::vector<bytes> members;
        for (int n = pick(6); n > 0; --n)
            members.push_back(member(
                {"weight", "elements", "hcount", "data", "datum"}, [this](const std::string& k) {
                    // data is a binary of up to 8 bytes three times in four, otherwise a text.
                    return k == "data"
                               ? (pick(4) ? binary_of(bytes(size_t(pick(9)), 0xA5)) : text())
                               : integer();
                }));
        return container(members);
    }

    // Values of kinds no member expects.
    bytes any()
    {
        switch (pick(5)) {
        case 0:
            return integer();
        case 1:
            return tuple({small(1), atom("q")});
        case 2:
            return list_of({small(2)}, small(3));
        case 3:
            return {70, 0, 0, 0, 0, 0, 0, 0, 0};  // a float
        default:
            return binary({1, 2});
        }
    }

    std::mt19937 m_random;
};

// Wraps b's bytes as one buffer that both readers read from.
CIPCParams terms_of(const bytes& b)
{
    CIPCParams terms;
    terms.add_buffer(b.data(), b.size());
    return terms;
}

TEST(DictRecordReader, ReadsEveryRecordAsTheCodecReadsItInOneGo)
{
    // A generator separate from record_maker's, used only to damage every third record.
    std::mt19937 random(5);
    for (unsigned seed = 0; seed < 4000; ++seed) {
        bytes b = record_maker(seed).record();
        if (seed % 3 == 0)  // and damaged: cut short, unknown tags, lengths past the end
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                b[random() % b.size()] = static_cast<unsigned char>(random());
        SCOPED_TRACE(seed);
        CIPCParams terms = terms_of(b);
        // Every seventh seed allows a single level, so records with more levels reach the bound's
        // refusal.
        const size_t max_levels = seed % 7 == 0 ? 1 : 4096;
        const outcome expected = read_one_go(terms, max_levels);
        // 0 reads in one step; 1, 2 and 5 cut the reading at different questions. Each result must
        // match the one-go read.
        for (unsigned every : {0u, 1u, 2u, 5u})
            expect_same(expected, read_in_steps(terms, max_levels, every));
    }
}

// A record whose one part is long, and the fewest steps that part alone takes when every question
// to the budget ends a step: texts and digits a piece of 256 KiB at a time, the elements of a list
// a few dozen at a time.
TEST(DictRecordReader, EveryLongPartIsReadAcrossManySteps)
{
    const size_t n = 1000000;
    const size_t mib = 1 << 20;
    bytes zeros(8 + 10 * mib, 0);
    zeros[0] = 9;  // the value: 9
    std::vector<bytes> members;
    // 20000 unknown members ahead of weight, so a single level takes many steps.
    for (int i = 0; i < 20000; ++i)
        members.push_back(pair("n", small(1)));
    members.push_back(pair("weight", i4(4)));
    const bytes wide_level = tuple_of(members);
    const bytes level = tuple({pair("weight", i4(1)), pair("data", binary({1}))});
    struct Case {
        const char* name;
        bytes record;
        size_t fewest_steps;
    };
    // A list of a million elements must take at least n / 64 = 15625 steps, and 10 MiB read 256
    // KiB at a time at least 40.
    const Case cases[] = {
        {"a list of thresholds", tuple({pair("tresh_hold", small_list(n, 7))}), n / 64},
        {"thresholds as a binary", tuple({pair("tresh_hold", binary_of(bytes(10 * mib, 7)))}), 40},
        {"an unknown member", tuple({pair("note", small_list(n, 7)), pair("ver", atom("2"))}),
         n / 64},
        {"a version as a list", tuple({pair("ver", small_list(n, 'v'))}), n / 64},
        {"a version as a binary", tuple({pair("ver", binary_of(bytes(10 * mib, 'v')))}), 40},
        {"a level of many members", tuple({pair("lvl", list({level, wide_level, level}))}), 20000},
        {"many levels", tuple({pair("lvl", list_of(std::vector<bytes>(100000, level)))}), 100000},
        {"elements of many digits",
         tuple({pair("lvl", list({tuple({pair("elements", large_big(false, zeros))})}))}), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPCParams terms = terms_of(c.record);
        // First a reference read in one step, then a read cut at every question that must match it
        // and take at least fewest_steps.
        const outcome whole = read_in_steps(terms, 1 << 20, 0);
        ASSERT_TRUE(whole.ok);
        size_t steps = 0;
        expect_same(whole, read_in_steps(terms, 1 << 20, 1, &steps));
        EXPECT_GE(steps, c.fewest_steps);
    }
}

TEST(DictRecordReader, LongPartsReadAsTheirShortForms)
{
    const size_t mib = 1 << 20;
    bytes zeros(8 + 10 * mib, 0);
    zeros[0] = 9;
    // A last digit of 1 puts the value beyond 64 bits, so elements stays 0.
    bytes nonzero = zeros;
    nonzero.back() = 1;
    bytes negative_zero(zeros.size(), 0);
    const bytes thresholds = small_list(70000, 7);
    // 9000 characters followed by one value that is no character, so the list is no text and ver
    // keeps 1.0.
    std::vector<bytes> not_all_characters(9000, small('v'));
    not_all_characters.push_back(i4(1));
    struct Case {
        const char* name;
        bytes record;
        std::string ver;
        size_t thresholds;
        uint64_t elements;
    };
    const Case cases[] = {
        {"thresholds", tuple({pair("tresh_hold", thresholds)}), "1.0", 70000, 0},
        {"thresholds as a binary", tuple({pair("tresh_hold", binary_of(bytes(3 * mib, 7)))}), "1.0",
         3 * mib, 0},
        {"a version list with one element no character",
         tuple({pair("ver", list_of(not_all_characters))}), "1.0", 0, 0},
        {"a version list whose tail is no nil",
         tuple({pair("ver", list_of(std::vector<bytes>(9000, small('v')), small(1)))}), "1.0", 0,
         0},
        {"elements of many zero digits",
         tuple({pair("lvl", list({tuple({pair("elements", large_big(false, zeros))})}))}), "1.0", 0,
         9},
        {"elements beyond 64 bits",
         tuple({pair("lvl", list({tuple({pair("elements", large_big(false, nonzero))})}))}), "1.0",
         0, 0},
        {"elements negative zero",
         tuple({pair("lvl", list({tuple({pair("elements", large_big(true, negative_zero))})}))}),
         "1.0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIPCParams terms = terms_of(c.record);
        // Cut every third question, the stepped read must agree with the one-go read and then give
        // the values below.
        const outcome o = read_in_steps(terms, 4096, 3);
        expect_same(read_one_go(terms, 4096), o);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(c.ver, o.record.ver);
        EXPECT_EQ(c.thresholds, o.record.tresh_hold.size());
        // elements is checked only when a level was read.
        if (!o.record.lvl.empty()) {
            EXPECT_EQ(c.elements, o.record.lvl[0].elements);
        }
    }
}

}  // namespace
}  // namespace wordform
