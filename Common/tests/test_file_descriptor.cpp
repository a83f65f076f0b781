// The descriptor owner: regular files only, without blocking; whole writes through writev.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Common/files/FileDescriptor.h"

namespace {

using Utils::Files::FileDescriptor;

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/fd-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    // Writes a new file and opens it again as an outside file is opened.
    FileDescriptor writeAndOpen(const char* name, const std::string& content, struct stat& info)
    {
        FileDescriptor file(::open(path(name).c_str(), O_WRONLY | O_CREAT, 0600));
        EXPECT_TRUE(file.writeAll(content.data(), content.size()));
        EXPECT_TRUE(file.close());
        return Utils::Files::openRegularFile(path(name), info);
    }

    std::string m_dir;
};

TEST_F(Folder, OnlyRegularFilesOpenAndAFifoNeverBlocks)
{
    struct stat info;
    FileDescriptor opened = writeAndOpen("f", "abc", info);
    EXPECT_TRUE(opened.valid());
    EXPECT_EQ(info.st_size, 3);

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
    EXPECT_FALSE(Utils::Files::openRegularFile(path("fifo"), info).valid());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(Utils::Files::openRegularFile(m_dir, info).valid());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(Utils::Files::openRegularFile("/dev/null", info).valid());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(Utils::Files::openRegularFile(path("missing"), info).valid());
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Folder, ReadAtReadsFromTheOffsetAndStopsAtTheEnd)
{
    struct stat info;
    FileDescriptor fd = writeAndOpen("digits", "0123456789", info);
    ASSERT_TRUE(fd.valid());
    char buffer[16] = {};
    EXPECT_EQ(fd.readAt(buffer, 4, 3), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(fd.readAt(buffer, 16, 7), 3);  // fewer only at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_EQ(fd.readAt(buffer, 4, 10), 0);
    EXPECT_EQ(fd.readAt(buffer, 4, 1000), 0);
    // The file shrinking under a reader shows as a short read, never as a signal.
    ASSERT_EQ(::truncate(path("digits").c_str(), 2), 0);
    EXPECT_EQ(fd.readAt(buffer, 4, 0), 2);
    EXPECT_EQ(Utils::Files::readAt(-1, buffer, 4, 0), -1);
}

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// Every byte in order, whatever the piece size; pieces as large as asked but at the end.
TEST_F(Folder, ReadInChunksFeedsTheWholeFileInPieces)
{
    struct stat info;
    const std::string content = pattern(10000);
    FileDescriptor fd = writeAndOpen("f", content, info);
    for (size_t chunk : {size_t(1), size_t(999), size_t(10000), Utils::Files::kReadChunkBytes}) {
        std::string got;
        std::vector<size_t> pieces;
        ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), chunk, [&](const char* data, size_t size) {
            got.append(data, size);
            pieces.push_back(size);
            return true;
        }));
        EXPECT_EQ(got, content) << chunk;
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            EXPECT_EQ(pieces[i], chunk);
    }
    size_t calls = 0;
    ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), 1000,
                                           [&](const char*, size_t) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3u);  // the consumer ends the reading early
    FileDescriptor writeOnly(::open(path("f").c_str(), O_WRONLY));
    EXPECT_FALSE(Utils::Files::readInChunks(writeOnly.get(), 1000,
                                            [](const char*, size_t) { return true; }));
    EXPECT_FALSE(Utils::Files::readInChunks(fd.get(), 0, [](const char*, size_t) { return true; }));
}

// procfs files report a size of 0 and hand out their bytes a page at a time: they are read to
// their end all the same.
TEST(FileDescriptorReads, ProcfsFilesAreReadToTheirEnd)
{
    struct stat info;
    FileDescriptor fd = Utils::Files::openRegularFile("/proc/self/status", info);
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(info.st_size, 0);
    std::string streamed;
    ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), 64, [&](const char* data, size_t size) {
        streamed.append(data, size);
        return true;
    }));
    EXPECT_NE(streamed.find("VmHWM:"), std::string::npos);
}

// Another writer cuts the file short while it is read: the reading ends with the bytes that
// were there, where a mapping would have ended the process by SIGBUS.
TEST_F(Folder, ReadInChunksOfAFileCutShortEndsEarly)
{
    struct stat info;
    FileDescriptor fd = writeAndOpen("f", pattern(1 << 20), info);
    std::string got;
    ASSERT_TRUE(Utils::Files::readInChunks(fd.get(), 4096, [&](const char* data, size_t size) {
        if (got.empty()) {
            EXPECT_EQ(::truncate(path("f").c_str(), 10000), 0);
        }
        got.append(data, size);
        return true;
    }));
    EXPECT_EQ(got, pattern(10000));
}

TEST(FileDescriptorWrites, EveryBufferArrivesWholeThroughAPipe)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileDescriptor reader(fds[0]), writer(fds[1]);
    // Larger than a pipe's buffer, so that writev returns part-way and is resumed.
    std::string big(1 << 20, 'x');
    big[12345] = 'y';
    std::string small = "head";
    struct iovec parts[4] = {
        {nullptr, 0}, {&small[0], small.size()}, {nullptr, 0}, {&big[0], big.size()}};
    std::string got;
    std::thread drain([&] {
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(reader.get(), chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<size_t>(n));
    });
    EXPECT_TRUE(Utils::Files::writeAll(writer.get(), parts, 4));
    EXPECT_TRUE(writer.writeAll("", 0));
    writer.reset();
    drain.join();
    EXPECT_EQ(got, small + big);
}

TEST(FileDescriptorOwnership, ReleasedOrMovedDescriptorsStayOpen)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileDescriptor a(fds[0]);
    FileDescriptor b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);  // still open
    int raw = b.release();
    EXPECT_EQ(raw, fds[0]);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    ::close(raw);
    FileDescriptor c(fds[1]);
    EXPECT_TRUE(c.close());
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
    EXPECT_FALSE(c.close());
}

}  // namespace
