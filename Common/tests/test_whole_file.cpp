// Whole-file reading of outside files and whole-or-nothing replacement.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "Common/files/WholeFile.h"
#include "Common/tests/ScratchFolder.h"

using Utils::Files::readRegularFile;
using Utils::Files::ReadResult;
using Utils::Files::replaceFileContents;
using Utils::Files::replaceNamedFile;

namespace {

TEST(WholeFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    ScratchFolder folder("wholefile");
    folder.write("five", "12345");
    folder.write("empty", "");
    ASSERT_EQ(::mkfifo(folder.path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        size_t limit;
        ReadResult result;
        std::string content;
    } cases[] = {
        {"five", 5, ReadResult::Read, "12345"},    {"five", 4, ReadResult::TooLarge, ""},
        {"empty", 0, ReadResult::Read, ""},        {"missing", 100, ReadResult::Missing, ""},
        {"fifo", 100, ReadResult::NotRegular, ""},  // returns at once, never waits for a writer
        {"", 100, ReadResult::NotRegular, ""},      // the folder itself
    };
    for (const Case& c : cases) {
        std::string content = "stale";
        EXPECT_EQ(
            readRegularFile(c.name.empty() ? folder.dir() : folder.path(c.name), c.limit, content),
            c.result)
            << c.name;
        EXPECT_EQ(content, c.content) << c.name;
    }
}

// procfs files report a size of 0 yet have bytes: read to their end, not to the size fstat gave.
TEST(WholeFile, ProcfsFilesAreReadToTheirEnd)
{
    std::string content;
    EXPECT_EQ(readRegularFile("/proc/sys/kernel/ostype", 100, content), ReadResult::Read);
    EXPECT_EQ(content, "Linux\n");
    EXPECT_EQ(readRegularFile("/proc/sys/kernel/ostype", 5, content), ReadResult::TooLarge);
}

TEST(WholeFile, ReplacementTakesTheGivenModeAndLeavesNoTemporaryFile)
{
    ScratchFolder folder("wholefile");
    folder.write("conf", "old");
    ASSERT_TRUE(replaceFileContents(folder.path("conf"), "new", 3, 0640));
    EXPECT_EQ(folder.read("conf"), "new");
    struct stat info;
    ASSERT_EQ(::stat(folder.path("conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.entries(), 1u);
}

// The named file is replaced through a chain of links, which stay; a path that names no
// regular file is left alone.
TEST(WholeFile, NamedFileIsReplacedThroughItsLinks)
{
    ScratchFolder folder("wholefile");
    ASSERT_EQ(::mkdir(folder.path("in").c_str(), 0700), 0);
    folder.write("in/conf", "old");
    ASSERT_EQ(::chmod(folder.path("in/conf").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("in/conf", folder.path("first").c_str()), 0);
    ASSERT_EQ(::symlink("first", folder.path("second").c_str()), 0);
    ASSERT_TRUE(replaceNamedFile(folder.path("second"), "new", 3));
    EXPECT_EQ(folder.read("in/conf"), "new");
    struct stat info;
    ASSERT_EQ(::lstat(folder.path("second").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(folder.path("in/conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.entries(), 3u);

    EXPECT_FALSE(replaceNamedFile(folder.path("in"), "x", 1));
    EXPECT_FALSE(replaceNamedFile(folder.path("missing"), "x", 1));
    ASSERT_EQ(::symlink("nowhere", folder.path("dangling").c_str()), 0);
    EXPECT_FALSE(replaceNamedFile(folder.path("dangling"), "x", 1));
    EXPECT_EQ(folder.entries(), 4u);
}

}  // namespace
