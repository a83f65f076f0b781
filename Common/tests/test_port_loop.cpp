#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Common/ErlUtils.h"
#include "Common/EtermMain.h"
#include "Common/erl_comm.h"
#include "Common/tests/TestPortErl.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::pair<pidext_t, reference_t> Caller;

Caller callerNumber(uint32_t n)
{
    Caller caller;
    caller.first.m_node = "loop@host";
    caller.first.m_id = n;
    caller.second.m_node = "loop@host";
    caller.second.id = {n, 0, 0};
    return caller;
}

Bytes echoRequest(uint32_t n, const std::string& text)
{
    CIPCParams call, envelope;
    addparam(call, atom_string("echo"));
    addparam(call, text);
    addparam(envelope, std::make_pair(callerNumber(n), call));
    return envelope.adv.data;
}

// Every frame on `fd` until it closes, each decoded to its caller's number and echoed text.
std::vector<std::pair<uint32_t, std::string>> readReplies(int fd, std::atomic<size_t>& count)
{
    std::vector<std::pair<uint32_t, std::string>> replies;
    for (int length; (length = erl_comm::read_len(fd)) > 0;) {
        Bytes term;
        EXPECT_EQ(length - 1, erl_comm::read_cmd(fd, term, length));
        CIPCParams in;
        in.add_buffer(term.data(), term.size());
        in.reset_pos();
        std::pair<Caller, CIPCParams> reply;
        EXPECT_TRUE(getparam(in, reply));
        std::string status, text;
        EXPECT_TRUE(getparam(reply.second, status));
        EXPECT_TRUE(getparam(reply.second, text));
        EXPECT_EQ("ok", status);
        replies.emplace_back(reply.first.first.m_id, text);
        ++count;
    }
    return replies;
}

}  // namespace

// Requests from one reader, replies from four workers: every reply arrives as one whole
// frame for its own caller, and end of input ends the loop after the running ones replied.
TEST(PortLoop, ThreadedModeAnswersEveryFrameWhole)
{
    int requests[2], replies[2];
    ASSERT_EQ(0, pipe(requests));
    ASSERT_EQ(0, pipe(replies));
    CEtermMain root;
    ASSERT_TRUE(root.init(CEtermMain::mode_Threaded, 4));
    std::unique_ptr<IEterm> commands(createEtermClassPtr<TestPortErl>(root.m_manager));
    root.setStreams(requests[0], replies[1]);

    std::vector<std::pair<uint32_t, std::string>> got;
    std::atomic<size_t> answered{0};
    std::thread reader([&] { got = readReplies(replies[0], answered); });
    std::thread loop([&] {
        root.mainLoop();
        ::close(replies[1]);
    });
    const uint32_t count = 200;
    for (uint32_t n = 1; n <= count; ++n) {
        Bytes term = echoRequest(n, std::string(n * 50, static_cast<char>('a' + n % 26)));
        ASSERT_TRUE(erl_comm::write_cmd(requests[1], term.data(), term.size()));
    }
    // The input ends once everything is answered: requests still waiting would be dropped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(requests[1]);
    loop.join();
    reader.join();
    ::close(requests[0]);
    ::close(replies[0]);

    ASSERT_EQ(count, got.size());
    std::set<uint32_t> seen;
    for (const auto& reply : got) {
        EXPECT_EQ(std::string(reply.first * 50, static_cast<char>('a' + reply.first % 26)),
                  reply.second);
        seen.insert(reply.first);
    }
    EXPECT_EQ(count, seen.size());
}

// The single-thread loop answers on the reading thread, with its own wording of not-found.
TEST(PortLoop, SingleModeAnswersInOrder)
{
    int requests[2], replies[2];
    ASSERT_EQ(0, pipe(requests));
    ASSERT_EQ(0, pipe(replies));
    CEtermMain root;
    ASSERT_TRUE(root.init(CEtermMain::mode_Single, 0));
    std::unique_ptr<IEterm> commands(createEtermClassPtr<TestPortErl>(root.m_manager));
    root.setStreams(requests[0], replies[1]);
    Bytes echo = echoRequest(1, "first");
    CIPCParams call, envelope;
    addparam(call, atom_string("zz"));
    addparam(envelope, std::make_pair(callerNumber(2), call));
    ASSERT_TRUE(erl_comm::write_cmd(requests[1], echo.data(), echo.size()));
    ASSERT_TRUE(erl_comm::write_cmd(requests[1], envelope.adv.lpdata(), envelope.adv.size()));
    ::close(requests[1]);
    root.mainLoop();
    ::close(replies[1]);

    Bytes term;
    int length = erl_comm::read_len(replies[0]);
    ASSERT_EQ(length - 1, erl_comm::read_cmd(replies[0], term, length));
    length = erl_comm::read_len(replies[0]);
    ASSERT_EQ(length - 1, erl_comm::read_cmd(replies[0], term, length));
    CIPCParams in;
    in.add_buffer(term.data(), term.size());
    in.reset_pos();
    std::pair<Caller, CIPCParams> reply;
    ASSERT_TRUE(getparam(in, reply));
    EXPECT_EQ(2u, reply.first.first.m_id);
    std::string status, reason, text;
    EXPECT_TRUE(getparam(reply.second, status) && getparam(reply.second, reason) &&
                getparam(reply.second, text));
    EXPECT_EQ("notfound", reason);
    EXPECT_EQ("cmd: zz - unregistered function", text);
    EXPECT_EQ(-1, erl_comm::read_len(replies[0]));
    ::close(requests[0]);
    ::close(replies[0]);
}

TEST(PortLoop, UnknownModesAreRefused)
{
    CEtermMain root;
    EXPECT_FALSE(root.init(0, 1));
    EXPECT_FALSE(root.init(4, 1));
    EXPECT_EQ(CEtermMain::mode_None, root.mode());
    root.mainLoop();  // returns at once: no loop in mode 0
}

// A driver releases each port's root when the port closes: the command object must go with
// it, although it and its command table refer to each other.
TEST(PortRoot, CommandObjectGoesWithItsRoot)
{
    boost::weak_ptr<TestPortErl> object;
    {
        CEtermMain root;
        std::unique_ptr<IEterm> commands(createEtermClassPtr<TestPortErl>(root.m_manager));
        object = static_cast<Store<TestPortErl>*>(commands.get())->m_object;
        EXPECT_FALSE(object.expired());
    }
    EXPECT_TRUE(object.expired());
}
