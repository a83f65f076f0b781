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
