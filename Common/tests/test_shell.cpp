/*
 * Tests for the static Shell helpers: splitting paths on either slash kind, naming the running
 * executable, the product_path option, environment and temporary-folder lookup, file sizes,
 * recursive folder creation and UTF-16 conversion. Tests that touch the disk use ScratchDir, which
 * gives each test its own folder and deletes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/files/Shell.h"

namespace {

// One row of expected results: the name after the last separator, the directory with its trailing
// separator, and the last named component.
struct SplitCase {
    const char* path;
    const char* fileName;
    const char* dir;
    const char* dirName;
};

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A fresh folder under the build's temporary area, removed with its content afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X characters in place, so the array must be writable.
        char name[] = "/tmp/shell_testXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        m_root = name;
    }
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }
    std::string m_root;
};

}  // namespace

TEST(Shell, PathSplitters)
{
    // Example: "C:\a\b\" ends in a separator, so the file name is empty, the directory is the
    // whole path and the directory name is b.
    const SplitCase cases[] = {
        {"C:\\a\\b.txt", "b.txt", "C:\\a\\", "b.txt"},
        {"a/b\\c", "c", "a/b\\", "c"},
        {"name", "name", "", "name"},
        {"C:\\a\\b\\", "", "C:\\a\\b\\", "b"},
        {"C:\\a\\b", "b", "C:\\a\\", "b"},
        {"/usr/lib/", "", "/usr/lib/", "lib"},
        {"", "", "", ""},
        {"/", "", "/", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.fileName, Shell::getFileNameFromPath(c.path));
        EXPECT_EQ(c.dir, Shell::getDirFromPath(c.path));
        EXPECT_EQ(c.dirName, Shell::getDirNameFromPath(c.path));
    }
}

TEST(Shell, ExecutableNames)
{
    std::string full = Shell::getApplicationFullPath();
    ASSERT_FALSE(full.empty());
    EXPECT_EQ('/', full.front());
    EXPECT_EQ("common_test_shell", Shell::getModuleName());
    EXPECT_EQ(full.substr(0, full.rfind('/') + 1), Shell::getApplicationPath());
    std::string dir = full.substr(0, full.rfind('/'));
    // For /x/bin/common_test_shell, dir is /x/bin and the expected parent is /x/ with its slash.
    EXPECT_EQ(dir.substr(0, dir.rfind('/') + 1), Shell::getApplicationParentDir());

    char small[4];
    // The name is longer than four bytes; the test expects the count to equal the buffer size, and
    // 0 for a zero-size buffer.
    EXPECT_EQ(4, Shell::getModuleFileName(small, sizeof small));
    EXPECT_EQ(0, Shell::getModuleFileName(small, 0));
}

TEST(Shell, ProductPathOption)
{
    std::string own = Shell::getProductPath();
    EXPECT_EQ(Shell::getApplicationParentDir(), own);
    char prog[] = "prog";
    char other[] = "log=on";
    char quoted[] = "product_path=\"/opt/gw dir\"";
    char* argv[] = {prog, other, quoted};
    Shell::parse(3, argv);
    EXPECT_EQ("/opt/gw dir", Shell::getProductPath());
    // Clears the value parse set so later tests in this process do not see it.
    Shell::setProductPath("");
}

TEST(Shell, EnvironmentAndTemporaryFolder)
{
    unsetenv("GW_SHELL_TEST_UNSET");
    EXPECT_EQ("", Shell::getEnv("GW_SHELL_TEST_UNSET"));
    setenv("TEMP", "/tmp/gw-temp", 1);
    EXPECT_EQ("/tmp/gw-temp", Shell::tempFolder());
    unsetenv("TEMP");
    unsetenv("TMPDIR");
    EXPECT_EQ("/tmp", Shell::tempFolder());
    EXPECT_EQ(static_cast<uint32_t>(getpid()), Shell::getProcessId());
    EXPECT_EQ(static_cast<uint32_t>(gettid()), Shell::getCurThreadId());
}

TEST_F(ScratchDir, TempFileNameCreatesFreshFiles)
{
    setenv("TEMP", m_root.c_str(), 1);
    std::string a = Shell::tempFileName();
    std::string b = Shell::tempFileName();
    unsetenv("TEMP");
    ASSERT_FALSE(a.empty());
    // Two calls give distinct names, and size 0 shows the file was created, not only named.
    EXPECT_NE(a, b);
    EXPECT_EQ(m_root + "/", Shell::getDirFromPath(a));
    EXPECT_EQ(0, Shell::fileSize(a));
}

TEST_F(ScratchDir, FileSize)
{
    std::string path = m_root + "/f";
    std::ofstream(path) << "hello";
    EXPECT_EQ(5, Shell::fileSize(path));
    EXPECT_EQ(-1, Shell::fileSize(m_root + "/missing"));
    // Beyond 32 bits without writing the bytes.
    ASSERT_EQ(0, truncate(path.c_str(), 5LL << 30));
    EXPECT_EQ(5LL << 30, Shell::fileSize(path));
}

TEST_F(ScratchDir, MakeSureDirectoryExistBuildsChains)
{
    std::string chain = m_root + "/x/y/z";
    EXPECT_TRUE(Shell::makeSureDirectoryExist(chain, 0755));
    EXPECT_TRUE(isDirectory(m_root + "/x/y"));
    EXPECT_TRUE(isDirectory(chain));
    // The chain already exists, and the test expects false when nothing is left to create.
    EXPECT_FALSE(Shell::makeSureDirectoryExist(chain, 0755));

    EXPECT_TRUE(Shell::makeSureDirectoryExist(m_root + "/p/q/", 0755));
    EXPECT_TRUE(isDirectory(m_root + "/p/q"));
    EXPECT_FALSE(Shell::makeSureDirectoryExist("", 0755));
}

TEST(Shell, WordCharToWchar)
{
    const unsigned short text[] = {0x48, 0xD83D, 0xDE00, 0, 0x41};
    // The pair 0xD83D 0xDE00 becomes one code point; a length of all ones stops at the zero word,
    // while length 5 keeps the zero and the A.
    EXPECT_EQ(u"H\U0001F600", Shell::wordCharToWchar(text, ~0ULL));
    EXPECT_EQ(std::u16string(u"H\U0001F600\0A", 5), Shell::wordCharToWchar(text, 5));
    EXPECT_EQ(u"", Shell::wordCharToWchar(nullptr, 3));
}
