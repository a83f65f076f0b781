// Tree files: the exact bytes written, round trips, and damaged files refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "Common/tests/WatchedCall.h"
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
    // These are the byte offsets of the cell array, the pattern words and the output words; for
    // "aab" they are 540, 612 and 628.
    std::size_t cells = 0, pw = 0, ow = 0;

    explicit tree_bytes(const std::vector<std::string>& patterns)
    {
        const acism a = pattern_test::compile(patterns);
        pattern_test::temp_file f("src.tree");
        a.save(f.path());
        bytes = pattern_test::read_bytes(f.path());
        // A 28-byte header of seven words and 256 two-byte symbol codes come first: 28 + 512 =
        // 540.
        cells = 540;
        // Each cell is two 32-bit words, so the nine cells of "aab" end at 540 + 72 = 612.
        pw = cells + 8 * a.cell_count();
        ow = pw + 4 * a.pattern_words().size();
    }
    // Byte offset of cell i; its second word starts at cell(i) + 4.
    std::size_t cell(std::size_t i) const { return cells + 8 * i; }
};

// Loads bytes; the error text, or "" when loading succeeded.
std::string load_error(const std::string& bytes, acism* out = nullptr)
{
    pattern_test::temp_file f("damaged.tree");
    pattern_test::write_bytes(f.path(), bytes);
    acism a;
    // Only AcismError is caught, so any other exception fails the test. The matcher is moved out
    // only when loading succeeded.
    try {
        a.load(f.path());
    } catch (const AcismError& e) {
        return e.what();
    }
    if (out)
        *out = std::move(a);
    return "";
}

// Loads the file at path; the error text, or "" when loading succeeded.
std::string load_error_of(const std::string& path)
{
    acism a;
    try {
        a.load(path);
    } catch (const AcismError& e) {
        return e.what();
    }
    return "";
}

// In the cases below, a file too short for what its header counts gives the i/o error. Bytes that
// are read but break a rule give the format error.
const char kIO[] = "File i/o error";
const char kInvalid[] = "Invalid AC tree file format";

}  // namespace

TEST(TreeFile, SinglePatternFileByteForByte)
{
    // Header words: magic, version 1, 9 cells, 4 pattern words, no output words, a fragment count
    // of 0, and a match-all flag of 0.
    std::string expected =
        le32(0xabacadaf) + le32(1) + le32(9) + le32(4) + le32(0) + le32(0) + le32(0);
    std::string codes(512, '\0');
    // Each byte value has a 16-bit little-endian code; the two symbols get 3 and 4.
    codes[2 * 'a'] = 3;
    codes[2 * 'b'] = 4;
    expected += codes;
    // The root has base 0. Cell 3 (0 + code 3) leads to a at base 1, cell 4 leads to aa at base 2,
    // and cell 6 (2 + code 4) leads to aab at base 7. Base cells hold the failure target, and cell
    // 8 (7 + 1) carries code 1 and points at the record in the pattern words.
    const std::uint32_t cells[9][2] = {{0, 0}, {0, 0}, {0, 1}, {3, 1}, {3, 2},
                                       {0, 0}, {4, 7}, {0, 0}, {1, 1}};
    for (const auto& c : cells)
        expected += le32(c[0]) + le32(c[1]);
    // The record list that cell 8 points at starts at pattern word 1 and holds one record, whose
    // prerequisite count at word 3 is 0. The last word is the trailing fragment count.
    expected += le32(0) + le32(1) + le32(0) + le32(0) + le32(0);
    // 28 header + 512 codes + 72 cells + 16 pattern words + 4 for the trailing count.
    ASSERT_EQ(expected.size(), 632u);
    EXPECT_EQ(tree_bytes({"aab"}).bytes, expected);
}

TEST(TreeFile, MatchAllFileIs544Bytes)
{
    // "**" alone turns the whole set into match-all. The file then ends 4 bytes after the symbol
    // codes, and the header word at offset 24 carries the flag.
    const tree_bytes t({"a", "**"});
    ASSERT_EQ(t.bytes.size(), 544u);
    EXPECT_EQ(t.bytes.substr(24, 4), le32(1));
    acism loaded;
    EXPECT_EQ(load_error(t.bytes, &loaded), "");
    EXPECT_TRUE(loaded.check(""));
}

TEST(TreeFile, SaveLoadSaveGivesTheSameFile)
{
    const std::vector<std::string> patterns = {
        "^ab*cd$", "x*y*z", "hello", "lo*he", "*q$", std::string("n\0l", 3), "^abc", "bc"};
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
    // Sets the header's fragment count at offset 20 to 0; the loaded matcher still has 1, taken
    // from the word at the end of the file.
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
    // The embedded zero byte must not cut the path short in the message.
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
    // Offsets count from the start of the file: 4 is the version, 8 the cell count, 12 the
    // pattern-word count, 16 the output-word count, and 28 + 2 × byte the symbol code. For "aab",
    // cell 3 is the root's transition on a, cell 2 is aa's base holding its failure, and cell 8 is
    // aab's record cell. pw + 4 is the record count, pw + 12 a prerequisite count, pw + 16 the
    // first prerequisite of "a*b", ow its output count and ow + 4 its first output id. 27 bytes is
    // one short of the header; 600 ends inside the cells.
    const std::vector<damage> cases = {
        {"short, no magic", {"aab"}, [](tree_bytes& t) { t.bytes = "xyz"; }, kIO},
        {"27 bytes", {"aab"}, [](tree_bytes& t) { t.bytes.resize(27); }, kIO},
        {"bad magic", {"aab"}, [](tree_bytes& t) { t.bytes = std::string(28, '\0'); }, kInvalid},
        {"version 2",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, 4, 2); },
         "Invalid AC tree file version, expected version=1"},
        {"cut in cells", {"aab"}, [](tree_bytes& t) { t.bytes.resize(600); }, kIO},
        {"cut before count", {"aab"}, [](tree_bytes& t) { t.bytes.resize(631); }, kIO},
        {"huge S", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 8, 0xffffffff); }, kIO},
        {"huge P", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 12, 0xffffffff); }, kIO},
        {"huge O", {"aab"}, [](tree_bytes& t) { put32(t.bytes, 16, 0x40000000); }, kIO},
        {"symbol code 2", {"aab"}, [](tree_bytes& t) { t.bytes[28 + 2 * 'a'] = 2; }, kInvalid},
        {"symbol code 259",
         {"aab"},
         [](tree_bytes& t) { t.bytes[28 + 2 * 'a'] = 3, t.bytes[29 + 2 * 'a'] = 1; },
         kInvalid},
        {"transition past S",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(3) + 4, 9); },
         kInvalid},
        {"failure past S",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(2) + 4, 1000); },
         kInvalid},
        {"records past P",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(8) + 4, 4); },
         kInvalid},
        {"record count too big",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 4, 2); },
         kInvalid},
        {"prerequisites past P",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 12, 0xffffffff); },
         kInvalid},
        {"prerequisite id 0",
         {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 16, 0); },
         kInvalid},
        {"prerequisite id above count",
         {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.pw + 16, 2); },
         kInvalid},
        {"output id above count",
         {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.ow + 4, 9); },
         kInvalid},
        {"output count too big", {"a*b"}, [](tree_bytes& t) { put32(t.bytes, t.ow, 2); }, kInvalid},
        {"fragment count above O",
         {"a*b"},
         [](tree_bytes& t) { put32(t.bytes, t.bytes.size() - 4, 3); },
         kInvalid},
    };
    // A fresh copy for each case, so no damage carries over.
    for (const damage& d : cases) {
        tree_bytes t(d.patterns);
        d.harm(t);
        EXPECT_EQ(load_error(t.bytes), d.error) << d.name;
    }
}

TEST(TreeFile, UpperCodeBitsAreIgnored)
{
    tree_bytes t({"aab"});
    // This is byte 1 of the code word in cell 3, the root's transition on a; both the load and the
    // match on "xaab" still succeed.
    t.bytes[t.cell(3) + 1] = static_cast<char>(0xfe);
    acism loaded;
    ASSERT_EQ(load_error(t.bytes, &loaded), "");
    EXPECT_TRUE(loaded.check("xaab"));
}

// The base offset of the state for `path` in the table compiled from `patterns`.
std::uint32_t base_of(const std::vector<std::string>& patterns, const std::string& path)
{
    // Relies on compiling the same patterns giving the same layout as the file in tree_bytes. The
    // table is dropped, because compile leaves base_offset on each node.
    pattern::pattern_trie trie;
    pattern_test::fill(trie, patterns);
    trie.compile();
    return pattern_test::find_node(trie, path)->base_offset;
}

// A failure link must lead to a state strictly nearer the root, counted in transitions from
// the root: a link in a circle would make every byte of a check walk the circle.
TEST(TreeFile, FailureLinksMustLeadTowardsTheRoot)
{
    // In the table of "aab" the states a, aa and aab have the bases 1, 2 and 7.
    const std::vector<damage> cases = {
        {"aa fails to itself",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(2) + 4, 2); },
         kInvalid},
        {"a and aa fail to each other",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(1) + 4, 2); },
         kInvalid},
        {"aa fails to the deeper aab",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(2) + 4, 7); },
         kInvalid},
        {"a fails to c, as deep",
         {"ab", "cd"},
         [](tree_bytes& t) {
             // a and c both lie one transition from the root, so a failure link between them does
             // not lead nearer the root.
             put32(t.bytes, t.cell(base_of({"ab", "cd"}, "a")) + 4, base_of({"ab", "cd"}, "c"));
         },
         kInvalid},
        {"failure to a cell no transition reaches",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(2) + 4, 5); },
         kInvalid},
        {"aab fails to a, nearer the root",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(7) + 4, 1); },
         ""},
        {"the root's base cell, never followed",
         {"aab"},
         [](tree_bytes& t) { put32(t.bytes, t.cell(0) + 4, 2); },
         ""},
        {"a cell code above every symbol code, never probed",
         {"aab"},
         [](tree_bytes& t) { t.bytes[t.cell(5)] = 44, t.bytes[t.cell(5) + 1] = 1; },
         ""},
    };
    // An accepted change must leave a working matcher: it still finds aab, and it finishes a long
    // run of a's that ends in a byte with no code.
    for (const damage& d : cases) {
        tree_bytes t(d.patterns);
        d.harm(t);
        acism a;
        ASSERT_EQ(load_error(t.bytes, &a), d.error) << d.name;
        if (d.error.empty()) {
            EXPECT_TRUE(a.check("xaab")) << d.name;
            EXPECT_FALSE(a.check(std::string(100000, 'a') + "c")) << d.name;
        }
    }
}

// A state's output list is its own fragment and then its failure state's list: a longer one
// (here every state sharing one long list) would make each byte of a check note the whole list.
TEST(TreeFile, OutputListsGrowByOneFragmentPerLink)
{
    // xa*q is added first, so its fragment xa gets id 1 and the fragment a of a*q gets id 2.
    const std::vector<std::string> patterns = {"xa*q", "a*q"};
    tree_bytes t(patterns);
    // a's list is [2]; xa's is [1, 2]: xa's own fragment, then a's.
    const std::size_t a_outputs = t.cell(base_of(patterns, "a") + 2);
    const std::size_t xa_outputs = t.cell(base_of(patterns, "xa") + 2);
    acism intact;
    ASSERT_EQ(load_error(t.bytes, &intact), "");
    EXPECT_TRUE(intact.check("xaq"));
    // a's outputs cell now points at xa's two-entry list. That is longer than a's own fragment
    // plus the list of its failure state, the root, allow.
    t.bytes.replace(a_outputs + 4, 4, t.bytes.substr(xa_outputs + 4, 4));
    EXPECT_EQ(load_error(t.bytes), kInvalid);
}

// FIFOs, directories and devices are refused at once, without blocking on the open or reading
// a stream that never ends.
TEST(TreeFile, OnlyRegularFilesAreOpened)
{
    pattern_test::temp_file fifo("fifo.tree");
    ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
    for (const std::string& path :
         {fifo.path(), std::string("/tmp"), std::string("/dev/null"), std::string("/dev/zero")}) {
        // Shared, so that the string the load writes is the one checked below.
        auto const error = std::make_shared<std::string>();
        auto const load = [error, path] { *error = load_error_of(path); };
        // A writer lets a blocked open return, so that the test can end.
        auto const writer = [fifo = fifo.path()] {
            close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        };
        const CallEnd end = watchCall(load, writer);
        if (end != CallEnd::Returned) {
            ADD_FAILURE() << path
                          << (end == CallEnd::Endless ? ": read without end"
                                                      : ": the load blocked");
            continue;
        }
        EXPECT_EQ(*error, "Error open file " + path);
    }
}

// Random damage anywhere after the header: whatever loads must scan any text without
// reading outside its tables (the sanitizer build watches this).
TEST(TreeFile, RandomDamageNeverLeavesTheTables)
{
    const tree_bytes original({"^ab*cd$", "x*y*z", "hello", "lo*he", "*q$", "bc", "abc"});
    std::mt19937 rng(5);
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const std::vector<std::string> texts = {"abcdxyz", "hello there",         "lohe",   "q",
                                            "xxbcq",   std::string(300, 'a'), "zyxabcd"};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = original.bytes;
        // One to four bytes past the 28-byte header become 0xff (one time in four) or a value from
        // 0 to 15. Small values tend to stay within the table sizes, so a good share of the files
        // still load.
        for (std::size_t k = 1 + pick(4); k > 0; --k) {
            const std::size_t at = 28 + pick(bytes.size() - 28);
            bytes[at] = static_cast<char>(pick(4) == 0 ? 0xff : pick(16));
        }
        acism a;
        if (!load_error(bytes, &a).empty())
            continue;
        ++loaded;
        // The results are not checked; what matters here is that no read leaves the tables.
        for (const std::string& t : texts)
            a.check(t);
    }
    // At least 100 of the 3000 damaged files must load, or the scans above would cover too little.
    EXPECT_GT(loaded, 100);
}
