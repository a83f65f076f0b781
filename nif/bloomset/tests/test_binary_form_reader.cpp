// The binary form read a part at a time (for forms too large to read in one step) loads the
// same list as the one-shot reader, or refuses the same forms: odd filters, odd levels, forms
// cut short or too deep, and levels past the limits.
#include "nif/bloomset/src/binary_form_reader.h"
#include "nif/bloomset/src/level_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Joins the byte vectors in order into one; no parts give an empty vector.
bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (bytes const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The four bytes of v, most significant first: 70000 gives 0, 1, 17, 112.
bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// These helpers build terms byte by byte: a tag, then for i4, bin, list and chars a big-endian
// 32-bit value or count, then the contents; small holds a single byte.
bytes small(uint8_t v) { return {97, v}; }
bytes i4(int32_t v) { return cat({{98}, be32(static_cast<uint32_t>(v))}); }
bytes bin(size_t n, uint8_t fill) { return cat({{109}, be32(uint32_t(n)), bytes(n, fill)}); }
bytes tuple(std::initializer_list<bytes> e) { return cat({{104, uint8_t(e.size())}, cat(e)}); }
bytes list(std::initializer_list<bytes> e)
{
    // A list carries its element count, the elements and a closing tail byte.
    return cat({{108}, be32(uint32_t(e.size())), cat(e), {106}});
}
// A list of n one-byte small terms with values i*7 cut to 8 bits; a tail other than the default,
// such as small(3), takes the place of the closing byte.
bytes chars(size_t n, bytes const& tail = {106})
{
    bytes out = cat({{108}, be32(uint32_t(n))});
    for (size_t i = 0; i < n; ++i) {
        out.push_back(97);
        out.push_back(uint8_t(i * 7));
    }
    return cat({out, tail});
}

// What a load left behind: whether it succeeded and, for each base level, its filter bytes, hash
// count and element count; equality compares all four, so both readers must agree on every level.
struct loaded {
    bool ok;
    std::vector<std::vector<uint8_t>> filters;
    std::vector<int> hashes;
    std::vector<uint64_t> counts;
    bool operator==(loaded const& o) const
    {
        return ok == o.ok && filters == o.filters && hashes == o.hashes && counts == o.counts;
    }
};

// A refused load is described with no levels, whatever the list holds, so the partial work of the
// two readers never makes refusals differ.
loaded describe(bool ok, fbl_t const& list)
{
    loaded out{ok, {}, {}, {}};
    if (!ok)
        return out;
    list.for_each_base_level([&](bloomset_dict_bloom_field_t const& level) {
        out.filters.emplace_back(level.data(), level.data() + level.byte_count());
        out.hashes.push_back(level.hash_count());
        out.counts.push_back(level.elem_count());
        return true;
    });
    return out;
}

// The highest hash count either reader accepts; the case with 65 hashes lies just past it.
constexpr uint64_t max_hash = 64;

// Puts the version byte in front, then runs the one-shot reader and the loader; a throw counts as
// a refusal, like a false return.
loaded at_once(bytes const& term, uint64_t max_bytes)
{
    bytes form = cat({{131}, term});
    std::vector<level_t> levels;
    fbl_t list;
    bool ok = false;
    try {
        ok = read_binary_form(form.data(), form.size(), levels) &&
             load_binary_levels(levels, max_hash, list, max_bytes);
    } catch (...) {
        ok = false;
    }
    return describe(ok, list);
}

// Every call may stop after the least work, and the bytes move to a new place between calls.
loaded in_parts(bytes const& term, uint64_t max_bytes, int& calls)
{
    // The reader keeps its progress between calls, so each call is handed the whole term again.
    bloomset::binary_form_reader reader(max_hash, max_bytes);
    calls = 0;
    for (;;) {
        // A new copy on every call checks that the reader keeps no pointer into an earlier buffer.
        bytes moved(term);
        ++calls;
        // The budget callback always says no time is left, so each call does the least work the
        // reader allows before answering.
        switch (reader.read(moved.data(), moved.size(), [] { return false; })) {
        case bloomset::binary_form_reader::state::more:
            continue;
        case bloomset::binary_form_reader::state::refused:
            return describe(false, reader.list());
        case bloomset::binary_form_reader::state::done:
            return describe(true, reader.list());
        }
    }
}

TEST(BinaryFormReader, LoadsWhatTheOneShotReaderLoads)
{
    // 200 one-element lists nested inside each other, each closed by its own tail byte.
    bytes deep;
    for (int i = 0; i < 200; ++i)
        deep = cat({{108, 0, 0, 0, 1}, deep, {106}});
    // An atom whose name holds a byte above 127.
    bytes latin1_atom = {100, 0, 2, 'a', 0xE9};
    std::vector<bytes> terms = {
        list({tuple({small(1), small(7), bin(0, 0)}), tuple({i4(70000), small(3), bin(9, 5)}),
              tuple({small(2), small(7), bin(600000, 0xA5)})}),
        tuple({tuple({small(1), small(7), bin(40, 1)})}),
        list({list({small(1), small(7), bin(40, 1)})}),
        list({tuple({small(1), small(7), chars(70000)})}),
        list({tuple({small(1), small(7), list({small(1), small(2), i4(300), small(4)})})}),
        list({tuple({small(1), small(7), chars(3, small(3))})}),
        list({tuple({small(1), small(7), tuple({small(1), small(2), {115, 1, 'x'}, small(9)})})}),
        list({tuple({small(1), small(7), {107, 0, 3, 'a', 'b', 'c'}}),
              tuple({small(1), small(7), {115, 3, 'a', 'b', 'c'}}),
              tuple({small(1), small(7), {106}}), tuple({small(1), small(7), latin1_atom}),
              tuple({small(1), small(7), small(5)}), tuple({small(1), small(7)}),
              tuple({bin(10, 3)}), tuple({}),
              tuple({small(1), small(7), bin(4, 2), {115, 1, 'e'}, list({small(1)})})}),
        list({tuple({small(1), i4(-1), bin(9, 0)})}),
        list({tuple({small(1), small(65), bin(9, 0)})}),
        list({small(5)}),
        cat({{108, 0, 0, 0, 1}, tuple({small(1), small(7), bin(9, 0)}), small(1)}),
        list({cat({{108, 0, 0, 0, 3}, small(1), small(7), bin(9, 0), small(1)})}),
        list({tuple({small(1), small(7), bin(9, 0), deep})}),
        list({tuple({small(1), small(7), bin(9, 0), {0x7f}})}),
        {106},
        {107, 0, 1, 'x'},
        bin(100, 0),
    };
    // whole is a copy because push_back may reallocate terms and leave a reference to terms[0]
    // dangling; the prefixes cut after 1, 9, 40 and 300000 bytes and one byte short of the end
    // must give the same result from both readers.
    const bytes whole = terms[0];
    for (size_t cut : {size_t(1), size_t(9), size_t(40), size_t(300000), whole.size() - 1})
        terms.push_back(bytes(whole.begin(), whole.begin() + long(cut)));
    for (size_t i = 0; i < terms.size(); ++i) {
        int calls = 0;
        // Both readers run with no limit on level bytes.
        EXPECT_EQ(at_once(terms[i], fbl_t::unlimited), in_parts(terms[i], fbl_t::unlimited, calls))
            << "form " << i;
        if (i == 0) {
            // Because every call stops as early as it may, the 600000-byte filter of the first
            // form must take several calls.
            EXPECT_GT(calls, 3) << "a large filter is copied in pieces";
        }
    }
}

TEST(BinaryFormReader, TheLevelBytesOfOneListAreBounded)
{
    // Two 600-byte filters make 1200 level bytes; the limit is inclusive, so 1200 passes and 1000
    // refuses, and the one-shot loader refuses the same way.
    bytes term =
        list({tuple({small(1), small(7), bin(600, 1)}), tuple({small(1), small(7), bin(600, 2)})});
    int calls;
    EXPECT_FALSE(in_parts(term, 1000, calls).ok);
    EXPECT_TRUE(in_parts(term, 1200, calls).ok);
    EXPECT_EQ(at_once(term, 1000), in_parts(term, 1000, calls));
}

}  // namespace
