// Files read with pread until a read finds their end: whole, in pieces, within a limit, from
// procfs (whose files report a size of 0), and cut short while they are read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Common/files/FileDescriptor.h"
#include "Common/files/FileReader.h"

namespace {

using Utils::Files::FileBytes;
using Utils::Files::FileDescriptor;
using Utils::Files::ReadResult;

class FileReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/file-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string write(const std::string& bytes)
    {
        std::string path = m_dir + "/file";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string text(const FileBytes& bytes) { return std::string(bytes.data(), bytes.size()); }

    std::string m_dir;
};

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// The size hint only sizes the first block: too small, right, too large or 0, the bytes are the
// file's, in pieces of any size.
TEST_F(FileReader, WholeFileWhateverTheHintAndPieces)
{
    const std::string content = pattern(10000);
    std::string path = write(content);
    for (uint64_t hint : {uint64_t(0), uint64_t(1), uint64_t(10000), uint64_t(1) << 40}) {
        for (size_t chunk : {size_t(1), size_t(999), size_t(10000), Utils::Files::kReadChunkBytes}) {
            FileDescriptor fd(::open(path.c_str(), O_RDONLY));
            FileBytes bytes;
            ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), hint, 1 << 20, bytes, {}, chunk),
                      ReadResult::Complete);
            EXPECT_EQ(text(bytes), content) << hint << " " << chunk;
        }
    }
}

TEST_F(FileReader, LimitTellsAFileThatIsTooLarge)
{
    std::string path = write(pattern(100));
    FileDescriptor fd(::open(path.c_str(), O_RDONLY));
    FileBytes bytes;
    EXPECT_EQ(Utils::Files::readWholeFile(fd.get(), 100, 100, bytes), ReadResult::Complete);
    EXPECT_EQ(bytes.size(), 100u);
    EXPECT_EQ(Utils::Files::readWholeFile(fd.get(), 100, 99, bytes), ReadResult::TooLarge);
    EXPECT_EQ(Utils::Files::readWholeFile(fd.get(), 0, 0, bytes, {}, 7), ReadResult::TooLarge);
    std::string empty = write("");
    FileDescriptor none(::open(empty.c_str(), O_RDONLY));
    EXPECT_EQ(Utils::Files::readWholeFile(none.get(), 0, 0, bytes), ReadResult::Complete);
    EXPECT_EQ(bytes.size(), 0u);
}

// procfs files report a size of 0 and hand out their bytes a page at a time.
TEST_F(FileReader, ProcfsFilesAreReadToTheirEnd)
{
    struct stat info;
    FileDescriptor fd = Utils::Files::openRegularFile("/proc/sys/kernel/ostype", info);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(info.st_size, 0);
    FileBytes bytes;
    ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), 0, 1 << 20, bytes), ReadResult::Complete);
    EXPECT_EQ(text(bytes), "Linux\n");

    FileDescriptor status = Utils::Files::openRegularFile("/proc/self/status", info);
    ASSERT_TRUE(status.valid());
    std::string streamed;
    ASSERT_TRUE(Utils::Files::readInChunks(status.get(), 64, [&](const char* data, size_t size) {
        streamed.append(data, size);
        return true;
    }));
    EXPECT_NE(streamed.find("VmHWM:"), std::string::npos);
}

// Another writer cuts the file short while it is read: the reading ends with the bytes that
// were there, where a mapping would have ended the process by SIGBUS.
TEST_F(FileReader, AFileCutShortWhileReadEndsEarly)
{
    std::string path = write(pattern(1 << 20));
    FileDescriptor fd(::open(path.c_str(), O_RDONLY));
    size_t streamed = 0;
    ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), 4096, [&](const char*, size_t size) {
        if (streamed == 0) {
            EXPECT_EQ(::truncate(path.c_str(), 10000), 0);
        }
        streamed += size;
        return true;
    }));
    EXPECT_EQ(streamed, 10000u);

    write(pattern(1 << 20));
    FileBytes bytes;
    auto cut = [&](const FileBytes&, size_t from) {
        if (from == 0) {
            EXPECT_EQ(::truncate(path.c_str(), 5000), 0);
        }
        return false;
    };
    ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), 1 << 20, 1 << 21, bytes, cut, 4096),
              ReadResult::Complete);
    EXPECT_EQ(text(bytes), pattern(5000));
}

TEST_F(FileReader, EarlyStopsAndReadErrors)
{
    std::string path = write(pattern(50000));
    FileDescriptor fd(::open(path.c_str(), O_RDONLY));
    size_t pieces = 0;
    ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), 1000, [&](const char*, size_t) {
        return ++pieces < 3;
    }));
    EXPECT_EQ(pieces, 3u);
    FileBytes bytes;
    auto enough = [](const FileBytes& read, size_t) { return read.size() >= 2500; };
    ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), 50000, 1 << 20, bytes, enough, 1000),
              ReadResult::Complete);
    EXPECT_EQ(bytes.size(), 3000u);
    // What suffices within the limit is enough, even when the piece read ran past it.
    ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), 50000, 2600, bytes, enough, 1000),
              ReadResult::Complete);
    EXPECT_EQ(bytes.size(), 2600u);
    ASSERT_EQ(Utils::Files::readWholeFile(fd.get(), 50000, 2400, bytes, enough, 1000),
              ReadResult::TooLarge);

    // A descriptor open for writing only cannot be read.
    FileDescriptor writeOnly(::open(path.c_str(), O_WRONLY));
    EXPECT_FALSE(Utils::Files::readInChunks(writeOnly.get(), 1000,
                                            [](const char*, size_t) { return true; }));
    EXPECT_EQ(Utils::Files::readWholeFile(writeOnly.get(), 0, 100, bytes), ReadResult::Failed);
}

}  // namespace
