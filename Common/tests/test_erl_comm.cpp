/*
 * Checks erl_comm's framing on a real pipe. read_len reads a 4-byte big-endian length, and
 * read_cmd reads a frame body of that length, dropping its first byte. write_cmd and write_frame
 * send the length, a 131 version byte and the term. PipeTest opens the pipe in SetUp. closeWriter
 * sets the writer to -1 so that a second close, in TearDown or the test, does nothing. Reaching
 * end of input makes both readers return -1.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Common/port/erl_comm.h"
#include "Common/tests/PiecewiseTerm.h"

namespace {

// A pipe whose ends close with the fixture.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, pipe(m_fd)); }
    void TearDown() override
    {
        closeWriter();
        ::close(m_fd[0]);
    }
    void feed(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(m_fd[1], bytes.data(), bytes.size()));
    }
    void closeWriter()
    {
        if (m_fd[1] >= 0)
            ::close(m_fd[1]);
        m_fd[1] = -1;
    }
    int reader() const { return m_fd[0]; }
    int writer() const { return m_fd[1]; }

    int m_fd[2] = {-1, -1};
};

}  // namespace

TEST_F(PipeTest, FrameLengths)
{
    feed({0, 0, 1, 2, 0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
    closeWriter();
    // The bytes 0,0,1,2 read big-endian give 1*256+2 = 258.
    EXPECT_EQ(258, erl_comm::read_len(reader()));
    EXPECT_GT(0, erl_comm::read_len(reader()));  // 2^31 reads as negative
    EXPECT_EQ(0, erl_comm::read_len(reader()));
    // The two 0xFF bytes cannot make a 4-byte length before end of input.
    EXPECT_EQ(-1, erl_comm::read_len(reader()));  // only two bytes left
}

TEST_F(PipeTest, ReadCmdSkipsAnyVersionByte)
{
    feed({7, 'a', 'b', 'c'});
    std::vector<unsigned char> term;
    // Given a length of 4, read_cmd drops the leading byte whatever its value, 7 here, and returns
    // the 3 left.
    EXPECT_EQ(3, erl_comm::read_cmd(reader(), term, 4));
    EXPECT_EQ((std::vector<unsigned char>{'a', 'b', 'c'}), term);

    feed({131});
    // A frame of length 1 holds only the version byte, so the term comes back empty with 0.
    EXPECT_EQ(0, erl_comm::read_cmd(reader(), term, 1));
    EXPECT_TRUE(term.empty());
    closeWriter();
    EXPECT_EQ(-1, erl_comm::read_cmd(reader(), term, 5));
}

TEST_F(PipeTest, AHugeLengthCostsOnlyTheBytesThatArrive)
{
    feed({131, 1, 2, 3, 4, 5});
    closeWriter();
    std::vector<unsigned char> term;
    // The stated length is huge, but only 6 bytes arrive before end of input. After the dropped
    // 131, 5 are returned. The capacity check shows the buffer grows with the bytes that arrive,
    // not with the stated length.
    EXPECT_EQ(5, erl_comm::read_cmd(reader(), term, 0x7FFFFFFF));
    EXPECT_EQ(5u, term.size());
    EXPECT_LE(term.capacity(), 1u << 20);
}

TEST_F(PipeTest, ALongTermArrivesWhole)
{
    std::vector<unsigned char> payload(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>(i * 7);
    // The writer runs on its own thread because a pipe holds far less than 3 MiB. A write on the
    // reading thread would block before anything was read.
    std::thread sender([&] {
        EXPECT_TRUE(erl_comm::write_cmd(writer(), payload.data(), payload.size()));
        closeWriter();
    });
    int length = erl_comm::read_len(reader());
    // The stated length counts the 131 byte ahead of the payload.
    EXPECT_EQ(static_cast<int>(payload.size() + 1), length);
    std::vector<unsigned char> term;
    EXPECT_EQ(length - 1, erl_comm::read_cmd(reader(), term, length));
    sender.join();
    EXPECT_TRUE(term == payload);
}

TEST_F(PipeTest, WriteCmdFrame)
{
    const unsigned char term[] = {104, 1, 97, 5};
    ASSERT_TRUE(erl_comm::write_cmd(writer(), term, sizeof term));
    closeWriter();
    std::vector<unsigned char> frame(16);
    ssize_t n = ::read(reader(), frame.data(), frame.size());
    frame.resize(n > 0 ? n : 0);
    // The length 5 covers the 4 term bytes plus the 131 byte that write_cmd puts in front.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 5, 131, 104, 1, 97, 5}), frame);
}

TEST_F(PipeTest, WriteToAClosedReaderFails)
{
    // With SIGPIPE ignored, writing to a pipe without a reader fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    ::close(m_fd[0]);
    // m_fd[0] now holds a valid duplicate, so TearDown's close has an open descriptor to close.
    m_fd[0] = ::dup(m_fd[1]);  // keep TearDown's close harmless
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ::close(fds[0]);
    const unsigned char term[] = {106};
    EXPECT_FALSE(erl_comm::write_cmd(fds[1], term, 1));
    ::close(fds[1]);
}

// The frame's length covers the tail, whose bytes follow the head's in one frame.
TEST_F(PipeTest, WriteFrameWithATail)
{
    const std::vector<unsigned char> head = {131, 104, 2};
    std::vector<unsigned char> tailBytes(100);
    for (size_t i = 0; i < tailBytes.size(); ++i)
        tailBytes[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(
        erl_comm::write_frame(writer(), head.data(), head.size(), PiecewiseTerm(tailBytes)));
    // 103 is the 3 head bytes plus the 100 tail bytes.
    EXPECT_EQ(103, erl_comm::read_len(reader()));
    std::vector<unsigned char> term;
    // The reader drops the head's 131, leaving 102 bytes.
    EXPECT_EQ(102, erl_comm::read_cmd(reader(), term, 103));
    std::vector<unsigned char> expected = {104, 2};
    expected.insert(expected.end(), tailBytes.begin(), tailBytes.end());
    EXPECT_EQ(expected, term);

    // A tail that hands over fewer bytes than it announced has broken its frame.
    EXPECT_FALSE(erl_comm::write_frame(writer(), head.data(), head.size(),
                                       PiecewiseTerm(tailBytes, tailBytes.size() + 1)));
}
