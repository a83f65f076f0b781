// Loading dictionaries in slices from memory and from files: the same dictionary however the
// job is cut, the probe count of loaded levels, and every kind of bad bytes refused.
#include "nif/wordform/src/dict_file.h"
#include "nif/wordform/src/fnv.h"
#include "nif/wordform/tests/dict_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace wordform {
namespace {

using fixture::bytes;

// Builds a three-level dictionary: the first two levels take level_bytes bytes each and the last
// takes one byte. The last level's fourth argument, 2, is its stored probe count. The tests below
// see the other two load with 6 probes and this one with 2.
dict_t sample(size_t level_bytes)
{
    dict_t d;
    d.tresh_hold = {10, 20, 30};
    d.lvl.push_back(fixture::level_with(0, level_bytes, {u"big", u"cat"}));
    d.lvl.push_back(fixture::level_with(3, level_bytes, {u"bigcat"}));
    d.lvl.push_back(fixture::level_with(-1, 1, {u"dog"}, 2));
    return d;
}

// Stored counts above 6 load as 6, counts from 1 to 6 stay as they are, and 0 or any negative
// count loads as 1; for example 1000 gives 6, 3 gives 3 and -4 gives 1.
TEST(DictLoad, LoadedLevelsAreProbedAtMostAtSixPositions)
{
    struct Case {
        int32_t stored, probed;
    };
    for (Case c : {Case{12, 6}, Case{6, 6}, Case{3, 3}, Case{1, 1}, Case{0, 1}, Case{-4, 1},
                   Case{1000, 6}}) {
        dict_t d;
        // A single 512-byte level holding one word, written with the case's probe count.
        d.lvl.push_back(fixture::level_with(1, 512, {u"word"}, c.stored));
        std::shared_ptr<dict_t> loaded;
        ASSERT_EQ(dict_load::state::done, fixture::load(dict_bytes(d), loaded));
        EXPECT_EQ(c.probed, loaded->lvl[0].hcount) << c.stored;
        // Items stay found, whatever count they were written with: the probes are a prefix of
        // the positions set.
        EXPECT_TRUE(loaded->lvl[0].is_contain(fnv1a_64w(u"word"))) << c.stored;
    }
}

TEST(DictLoad, SameDictionaryHoweverTheJobIsCut)
{
    // 3 << 20 is 3 MiB for each of the first two levels.
    const bytes b = dict_bytes(sample(3 << 20));  // levels of several pieces each
    std::shared_ptr<dict_t> whole, cut;
    ASSERT_EQ(dict_load::state::done, fixture::load(b, whole));
    // The load done in one go is the reference, and each cut load, given 1, 2 or 3 as the third
    // argument, must rebuild exactly the same dictionary.
    for (unsigned every : {1u, 2u, 3u}) {
        ASSERT_EQ(dict_load::state::done, fixture::load(b, cut, every));
        fixture::expect_same(*whole, *cut);
    }
    // Level 0 was written without a probe count and loads with 6; level 2 was written with 2 and
    // keeps it.
    EXPECT_EQ(6, whole->lvl[0].hcount);
    EXPECT_EQ(2, whole->lvl[2].hcount);
}

TEST(DictLoad, EveryCutOfTheBytesIsRefused)
{
    // Levels of 16 bytes keep the whole term short enough to try every prefix.
    const bytes b = dict_bytes(sample(16));
    // Each prefix, from one byte up to one byte short of the whole, must end refused, neither
    // loaded nor left running.
    for (size_t n = 1; n < b.size(); ++n) {
        std::shared_ptr<dict_t> out;
        EXPECT_EQ(dict_load::state::refused, fixture::load(bytes(b.begin(), b.begin() + n), out))
            << n;
    }
    bytes longer = b;
    longer.insert(longer.end(), {1, 2, 3});  // bytes after the first term are ignored
    std::shared_ptr<dict_t> out;
    EXPECT_EQ(dict_load::state::done, fixture::load(longer, out));
}

TEST(DictLoad, BadBytesAreRefused)
{
    // 200 repeats of the same two bytes, closed by one byte, which the case name below calls
    // nesting deeper than the codec reads.
    bytes deep;
    for (int i = 0; i < 200; ++i)
        deep.insert(deep.end(), {104, 1});
    deep.push_back(106);
    // A prefix carrying the text lvl puts the deep term in a member's place, so the depth is met
    // inside a record rather than at the top.
    bytes deep_inside = {104, 1, 104, 2, 115, 3, 'l', 'v', 'l'};
    deep_inside.insert(deep_inside.end(), deep.begin(), deep.end());
    deep_inside[3] = 2;
    struct Case {
        const char* name;
        bytes b;
    };
    const Case cases[] = {
        {"version byte first", {131, 104, 0}},
        {"an integer", {97, 1}},
        {"nested deeper than the codec reads", deep},
        {"a member nested too deeply", deep_inside},
        {"a binary claiming 4 GiB", {104, 1, 109, 255, 255, 255, 255, 0}},
        {"a list claiming 4 G elements", {108, 255, 255, 255, 255, 106}},
        {"an unknown tag inside", {104, 2, 97, 1, 201}},
    };
    // Each case must be refused as a whole; the case name is printed when one is not.
    for (const Case& c : cases) {
        std::shared_ptr<dict_t> out;
        EXPECT_EQ(dict_load::state::refused, fixture::load(c.b, out)) << c.name;
    }
}

TEST(DictLoad, RandomBytesAreLoadedOrRefused)
{
    // A fixed seed keeps the 3000 damaged inputs the same on every run.
    std::mt19937 random(11);
    const bytes good = dict_bytes(sample(8));
    for (int i = 0; i < 3000; ++i) {
        bytes b = good;
        // One to four bytes are overwritten at random positions, and two writes may hit the same
        // byte.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips)
            b[random() % b.size()] = static_cast<unsigned char>(random());
        std::shared_ptr<dict_t> out;
        // The job is cut at 1, 2 or 3, chosen per input.
        dict_load::state s = fixture::load(b, out, 1 + random() % 3);
        // Damage may still leave a readable dictionary, so done and refused are both accepted, but
        // the job must never be left running.
        EXPECT_NE(dict_load::state::running, s);
        if (s == dict_load::state::done)
            for (const auto& level : out->lvl)
                level.is_contain(0x1234);  // probing whatever was loaded is safe
    }
}

// A source that gives fewer bytes than it said it had, like a file cut while it is read.
class shrinking_source : public byte_source {
public:
    explicit shrinking_source(const bytes& b) : m_bytes(b) {}
    size_t read_at(uint64_t offset, uint8_t* to, size_t count) override
    {
        // Only the first half of the bytes is ever handed out, though the job is told the full
        // size.
        const size_t limit = m_bytes.size() / 2;
        // A read that starts at or past the half gets nothing; one that straddles it gets only the
        // part before. With 100 bytes, a read of 20 at offset 40 gets 10.
        if (offset >= limit)
            return 0;
        const size_t n = std::min<size_t>(count, limit - offset);
        std::memcpy(to, m_bytes.data() + offset, n);
        return n;
    }

private:
    bytes m_bytes;
};

TEST(DictLoad, SourceThatEndsEarlyIsRefused)
{
    const bytes b = dict_bytes(sample(64));
    shrinking_source source(b);
    // The job expects b.size() bytes, so the source's shortfall is the only thing wrong.
    dict_load job(b.size());
    // With an unlimited budget a single step must already reach refused.
    work_budget budget = work_budget::unlimited();
    EXPECT_EQ(dict_load::state::refused, job.step(source, budget));
}

// Each test gets its own fresh directory from mkdtemp, removed with everything in it by TearDown.
class DictFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/wordform_dict_XXXXXX";
        // mkdtemp fills in the XXXXXX of templ in place, so the path is copied only after it
        // succeeds.
        ASSERT_NE(nullptr, mkdtemp(templ));
        m_dir = templ;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // its path is returned.
    std::string write(const std::string& name, const bytes& b)
    {
        const std::string p = m_dir + "/" + name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    std::string m_dir;
};

TEST_F(DictFile, RegularFilesWithBytesAreRead)
{
    const dict_t d = sample(100000);
    const bytes b = dict_bytes(d);
    dict_file file;
    // The second argument to open is the largest size accepted: exactly the file's size is ok, and
    // one byte less, below, gives too_large.
    ASSERT_EQ(dict_file::opened::ok, file.open(write("dict", b), b.size()));
    EXPECT_EQ(b.size(), file.size());
    dict_load job(file.size());
    // every(1) ends a step at each question, so the loop runs many steps over levels of 100000
    // bytes.
    work_budget budget = work_budget::every(1);
    dict_load::state s;
    while ((s = job.step(file, budget)) == dict_load::state::running) {
    }
    ASSERT_EQ(dict_load::state::done, s);
    // take hands over the dictionary the finished job built.
    std::shared_ptr<dict_t> loaded = job.take();
    EXPECT_EQ(d.lvl.size(), loaded->lvl.size());
    EXPECT_TRUE(loaded->lvl[1].is_contain(fnv1a_64w(u"bigcat")));

    dict_file limited;
    EXPECT_EQ(dict_file::opened::too_large, limited.open(m_dir + "/dict", b.size() - 1));
}

TEST_F(DictFile, EverythingElseIsRefusedAtOnce)
{
    // A file of zero bytes.
    write("empty", {});
    const std::string fifo = m_dir + "/fifo";
    // A FIFO with no writer, which a plain blocking open for reading would wait on.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& path :
         {m_dir + "/empty", fifo, m_dir, m_dir + "/missing", std::string("/dev/null"),
          write("x", {104, 0}) + std::string(1, '\0') + "y"}) {
        dict_file file;
        EXPECT_EQ(dict_file::opened::unreadable, file.open(path, 1 << 20))
            << path;  // returns, never blocks
    }
}

}  // namespace
}  // namespace wordform
