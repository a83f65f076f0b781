// Tree files: the exact bytes written, round trips, and damaged files refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "pattern/AcismError.h"
#include "pattern_test_util.h"

using pattern::acism;
using pattern::AcismError;

namespace {

void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}

// The bytes of a saved matcher and where its parts start.
struct tree_bytes {
    std::string bytes;
    std::size_t cells = 0, pw = 0, ow = 0;

    explicit tree_bytes(const std::vector<std::string>& patterns)
    {
        const acism a = pattern_test::compile(patterns);
        pattern_test::temp_file f("src.tree");
        a.save(f.path());
        bytes = pattern_test::read_bytes(f.path());
        cells = 540;
        pw = cells + 8 * a.cell_count();
        ow = pw + 4 * a.pattern_words().size();
    }
    std::size_t cell(std::size_t i) const { return cells + 8 * i; }
};

// Loads bytes; the error text, or "" when loading succeeded.
std::string load_error(const std::string& bytes, acism* out = nullptr)
{
    pattern_test::temp_file f("damaged.tree");
    pattern_test::write_bytes(f.path(), bytes);
    acism a;
    try {
        a.load(f.path());
    } catch (const AcismError& e) {
        return e.what();
    }
    if (out)
        *out = std::move(a);
    return "";
}

const char kIO[] = "File i/o error";
const char kInvalid[] = "Invalid AC tree file format";

}  // namespace

TEST(TreeFile, SinglePatternFileByteForByte)
{
    std::string expected = le32(0xabacadaf) + le32(1) + le32(9) + le32(4) + le32(0) + le32(0) +
                           le32(0);
    std::string codes(512, '\0');
    codes[2 * 'a'] = 3;
    codes[2 * 'b'] = 4;
    expected += codes;
    const std::uint32_t cells[9][2] = {{0, 0}, {0, 0}, {0, 1}, {3, 1}, {3, 2},
                                       {0, 0}, {4, 7}, {0, 0}, {1, 1}};
    for (const auto& c : cells)
        expected += le32(c[0]) + le32(c[1]);
    expected += le32(0) + le32(1) + le32(0) + le32(0) + le32(0);
    ASSERT_EQ(expected.size(), 632u);
    EXPECT_EQ(tree_bytes({"aab"}).bytes, expected);
}

TEST(TreeFile, MatchAllFileIs544Bytes)
{
    const tree_bytes t({"a", "**"});
    ASSERT_EQ(t.bytes.size(), 544u);
    EXPECT_EQ(t.bytes.substr(24, 4), le32(1));
    acism loaded;
    EXPECT_EQ(load_error(t.bytes, &loaded), "");
    EXPECT_TRUE(loaded.check(""));
}

TEST(TreeFile, SaveLoadSaveGivesTheSameFile)
{
    const std::vector<std::string> patterns = {"^ab*cd$", "x*y*z", "hello", "lo*he", "*q$",
                                               std::string("n\0l", 3), "^abc", "bc"};
    const acism a = pattern_test::compile(patterns);
    pattern_test::temp_file first("first.tree"), second("second.tree");
    a.save(first.path());
    acism b;
    b.load(first.path());
    b.save(second.path());
    EXPECT_EQ(pattern_test::read_bytes(first.path()), pattern_test::read_bytes(second.path()));
    EXPECT_EQ(b.cell_count(), a.cell_count());
    EXPECT_EQ(b.pattern_words(), a.pattern_words());
    EXPECT_EQ(b.output_words(), a.output_words());
    EXPECT_EQ(b.fragment_count(), a.fragment_count());
    EXPECT_EQ(b.codes(), a.codes());
    EXPECT_FALSE(b.match_all());
}

TEST(TreeFile, TrailingFragmentCountIsTheOneKept)
{
    tree_bytes t({"a*b"});
    put32(t.bytes, 20, 0);
    acism loaded;
    ASSERT_EQ(load_error(t.bytes, &loaded), "");
    EXPECT_EQ(loaded.fragment_count(), 1u);
    EXPECT_TRUE(loaded.check("ab"));
}

TEST(TreeFile, OpenFailuresNameThePath)
{
    acism a;
    const std::string missing = "/nonexistent/dir/x.tree";
    try {
        a.load(missing);
        FAIL();
    } catch (const pattern::AcismFileOpen& e) {
        EXPECT_EQ(e.what(), "Error open file " + missing);
    }
    const std::string with_nul("/tmp\0/x", 7);
    try {
        a.load(with_nul);
        FAIL();
    } catch (const pattern::AcismFileOpen& e) {
        EXPECT_EQ(e.what(), "Error open file " + with_nul);
    }
    EXPECT_THROW(pattern_test::compile({"a"}).save("/nonexistent/dir/y.tree"),
                 pattern::AcismFileOpen);
}

struct damage {
    const char* name;
    std::vector<std::string> patterns;
    std::function<void(tree_bytes&)> harm;
    std::string error;
};

TEST(TreeFile, DamagedFilesAreRefused)
{
    const std::vector<damage> cases = {
        {"short, no magic", {"aab"}, [](tree_bytes& t) { t.bytes = "xyz"; }, kIO},
        {"27 bytes", {"aab"}, [](tree_bytes& t) { t.bytes.resize(27); }, kIO},
        {"bad magic", {"aab"}, [](tree_bytes& t) { t.bytes = std::string(28, '\0'); }, kInvalid},
        {"version 2", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 4, 2); },
         "Invalid AC tree file version, expected version=1"},
        {"cut in cells", {"aab"}, [](tree_bytes& t) { t.bytes.resize(600); }, kIO},
        {"cut before count", {"aab"}, [](tree_bytes& t) { t.bytes.resize(631); }, kIO},
        {"huge S", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 8, 0xffffffff); }, kIO},
        {"huge P", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 12, 0xffffffff); }, kIO},
        {"huge O", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 16, 0x40000000); }, kIO},
        {"symbol code 2", {"aab"}, [](tree_bytes& t) { t.bytes[28 + 2 * 'a'] = 2; }, kInvalid},
        {"symbol code 259", {"aab"},
         [](tree_bytes& t) { t.bytes[28 + 2 * 'a'] = 3, t.bytes[29 + 2 * 'a'] = 1; }, kInvalid},
        {"transition past S", {"aab"}, [](tree_bytes& t) { put32(t.bytes, t.cell(3) + 4, 9); },
         kInvalid},
        {"failure past S", {"aab"}, [](tree_bytes& t) { put32(t.bytes, t.cell(2) + 4, 1000); },
         kInvalid},
        {"records past P", {"aab"}, [](tree_bytes& t) { put32(t.bytes, t.cell(8) + 4, 4); },
         kInvalid},
        {"record count too big", {"aab"}, [](tree_bytes& t) { put32(t.bytes, t.pw + 4, 2); },
         kInvalid},
        {"prerequisites past P", {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 12, 0xffffffff); }, kInvalid},
        {"prerequisite id 0", {"a*b"}, [](tree_bytes& t) { put32(t.bytes, t.pw + 16, 0); },
         kInvalid},
        {"prerequisite id above count", {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 16, 2); }, kInvalid},
        {"output id above count", {"a*b"}, [](tree_bytes& t) { put32(t.bytes, t.ow + 4, 9); },
         kInvalid},
        {"output count too big", {"a*b"}, [](tree_bytes& t) { put32(t.bytes, t.ow, 2); },
         kInvalid},
        {"fragment count above O", {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.bytes.size() - 4, 3); }, kInvalid},
    };
    for (const damage& d : cases) {
        tree_bytes t(d.patterns);
        d.harm(t);
        EXPECT_EQ(load_error(t.bytes), d.error) << d.name;
    }
}

TEST(TreeFile, UpperCodeBitsAreIgnored)
{
    tree_bytes t({"aab"});
    t.bytes[t.cell(3) + 1] = static_cast<char>(0xfe);
    acism loaded;
    ASSERT_EQ(load_error(t.bytes, &loaded), "");
    EXPECT_TRUE(loaded.check("xaab"));
}

// Failure links that run in a circle pass the loader's checks; scans must still end.
TEST(TreeFile, CyclicFailureLinksTerminate)
{
    tree_bytes self_loop({"aab"});
    put32(self_loop.bytes, self_loop.cell(2) + 4, 2);  // aa fails to itself
    acism a;
    ASSERT_EQ(load_error(self_loop.bytes, &a), "");
    EXPECT_FALSE(a.check(std::string(10000, 'a')));
    EXPECT_TRUE(a.check("aab"));

    tree_bytes ring({"aab"});
    put32(ring.bytes, ring.cell(1) + 4, 2);  // a fails to aa, aa to a
    put32(ring.bytes, ring.cell(7) + 4, 2);  // aab fails into the ring
    acism b;
    ASSERT_EQ(load_error(ring.bytes, &b), "");
    EXPECT_TRUE(b.check("aab"));
    EXPECT_FALSE(b.check(std::string(10000, 'a') + "c"));

    tree_bytes root_link({"aab"});
    put32(root_link.bytes, root_link.cell(0) + 4, 2);  // the root's base cell is never followed
    acism c;
    ASSERT_EQ(load_error(root_link.bytes, &c), "");
    EXPECT_FALSE(c.check("b"));
    EXPECT_TRUE(c.check("baab"));
}

// Random damage anywhere after the header: whatever loads must scan any text without
// reading outside its tables (the sanitizer build watches this).
TEST(TreeFile, RandomDamageNeverLeavesTheTables)
{
    const tree_bytes original({"^ab*cd$", "x*y*z", "hello", "lo*he", "*q$", "bc", "abc"});
    std::mt19937 rng(5);
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::vector<std::string> texts = {"abcdxyz", "hello there", "lohe", "q", "xxbcq",
                                            std::string(300, 'a'), "zyxabcd"};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = original.bytes;
        for (std::size_t k = 1 + pick(4); k > 0; --k) {
            const std::size_t at = 28 + pick(bytes.size() - 28);
            bytes[at] = static_cast<char>(pick(4) == 0 ? 0xff : pick(16));
        }
        acism a;
        if (!load_error(bytes, &a).empty())
            continue;
        ++loaded;
        for (const std::string& t : texts)
            a.check(t);
    }
    EXPECT_GT(loaded, 100);
}
