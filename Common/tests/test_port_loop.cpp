#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Common/ErlUtils.h"
#include "Common/port/EtermMain.h"
#include "Common/port/erl_comm.h"
#include "Common/tests/Eventually.h"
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

Bytes request(uint32_t n, const std::string& name, const std::string* text = nullptr)
{
    CIPCParams call, envelope;
    addparam(call, atom_string(name));
    if (text)
        addparam(call, *text);
    addparam(envelope, std::make_pair(callerNumber(n), call));
    return envelope.adv.data;
}

std::string echoText(uint32_t n) { return std::string(n * 50, static_cast<char>('a' + n % 26)); }

// One reply frame read off `fd`: its caller's number and the texts of its body, or caller 0
// when the input ended.
struct Reply {
    uint32_t caller = 0;
    std::vector<std::string> body;
};

Reply readReply(int fd)
{
    Reply reply;
    int length = erl_comm::read_len(fd);
    if (length <= 0)
        return reply;
    Bytes term;
    EXPECT_EQ(length - 1, erl_comm::read_cmd(fd, term, length));
    CIPCParams in;
    in.add_buffer(term.data(), term.size());
    in.reset_pos();
    std::pair<Caller, CIPCParams> decoded;
    EXPECT_TRUE(getparam(in, decoded));
    reply.caller = decoded.first.first.m_id;
    for (std::string text; getparam(decoded.second, text); text.clear())
        reply.body.push_back(text);
    return reply;
}

// A port root in a given mode, its command object registered, reading requests from one pipe
// and writing replies to another.
class PortLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, pipe(m_requests));
        ASSERT_EQ(0, pipe(m_replies));
        m_root.setStreams(m_requests[0], m_replies[1]);
    }
    void TearDown() override
    {
        for (int fd : {m_requests[0], m_requests[1], m_replies[0], m_replies[1]})
            if (fd >= 0)
                ::close(fd);
    }
    void start(CEtermMain::Mode mode, int threads)
    {
        ASSERT_TRUE(m_root.init(mode, threads));
        m_commands.reset(createEtermClassPtr<TestPortErl>(m_root.m_manager));
    }
    void send(const Bytes& term)
    {
        ASSERT_TRUE(erl_comm::write_cmd(m_requests[1], term.data(), term.size()));
    }
    void closeEnd(int& fd)
    {
        ::close(fd);
        fd = -1;
    }
    // The loop until the input ends; the reply stream closes behind it.
    void runLoop()
    {
        m_root.mainLoop();
        closeEnd(m_replies[1]);
    }

    int m_requests[2] = {-1, -1};
    int m_replies[2] = {-1, -1};
    CEtermMain m_root;
    std::unique_ptr<IEterm> m_commands;
};

}  // namespace

// Requests from one reader, replies from four workers: every reply arrives as one whole
// frame for its own caller, and end of input ends the loop after the running ones replied.
TEST_F(PortLoopTest, ThreadedModeAnswersEveryFrameWhole)
{
    start(CEtermMain::mode_Threaded, 4);
    std::vector<Reply> got;
    std::atomic<size_t> answered{0};
    std::thread reader([&] {
        for (Reply r; (r = readReply(m_replies[0])).caller != 0; ++answered)
            got.push_back(r);
    });
    std::thread loop([&] { runLoop(); });
    const uint32_t count = 200;
    for (uint32_t n = 1; n <= count; ++n) {
        std::string text = echoText(n);
        send(request(n, "echo", &text));
    }
    // The input ends once everything is answered: requests still waiting would be dropped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    closeEnd(m_requests[1]);
    loop.join();
    reader.join();

    ASSERT_EQ(count, got.size());
    std::set<uint32_t> seen;
    for (const Reply& reply : got) {
        EXPECT_EQ((std::vector<std::string>{"ok", echoText(reply.caller)}), reply.body);
        seen.insert(reply.caller);
    }
    EXPECT_EQ(count, seen.size());
}

namespace {

// Once `count` has not moved for a while: it has stopped, not just slowed down, when the
// thread that moves it is blocked.
size_t settled(const std::atomic<size_t>& count)
{
    for (size_t last = count + 1; last != count;) {
        last = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return count;
}

}  // namespace

// A burst of requests behind the one worker, held at a gate: once 1000 wait the loop reads no
// further, so the rest stay in the pipe and hold the writer back; when the worker goes on,
// every request is answered.
TEST_F(PortLoopTest, ABurstBeyondTheQueueIsHeldBackAndAnsweredWhole)
{
    TestGate::instance().close();
    start(CEtermMain::mode_Threaded, 1);
    std::mutex gotLock;
    std::vector<Reply> got;
    std::atomic<size_t> answered{0};
    std::thread reader([&] {
        for (Reply r; (r = readReply(m_replies[0])).caller != 0; ++answered) {
            std::lock_guard<std::mutex> hold(gotLock);
            got.push_back(r);
        }
    });
    std::thread loop([&] { runLoop(); });
    send(request(1, "block"));
    ASSERT_TRUE(eventually([] { return TestGate::instance().waiting() == 1; }));
    const uint32_t burst = 3000;
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        for (uint32_t n = 2; n <= burst + 1; ++n, ++written) {
            std::string text = std::to_string(n);
            send(request(n, "echo", &text));
        }
    });
    EXPECT_LT(settled(written), burst);
    EXPECT_EQ(0u, answered.load());

    TestGate::instance().open();
    writer.join();
    EXPECT_TRUE(eventually([&] { return answered == burst + 1; }));
    closeEnd(m_requests[1]);
    loop.join();
    reader.join();
    ASSERT_EQ(burst + 1, got.size());
    std::set<uint32_t> seen;
    for (const Reply& reply : got) {
        std::vector<std::string> expected{"ok"};
        if (reply.caller != 1)
            expected.push_back(std::to_string(reply.caller));
        EXPECT_EQ(expected, reply.body);
        seen.insert(reply.caller);
    }
    EXPECT_EQ(burst + 1, seen.size());
}

// Input that ends behind a full queue: once the worker goes on, the loop reads to the end and
// ends; the running request has replied, and every reply is whole and for its own caller.
TEST_F(PortLoopTest, InputEndingBehindAFullQueueEndsTheLoop)
{
    TestGate::instance().close();
    start(CEtermMain::mode_Threaded, 1);
    std::vector<Reply> got;
    std::thread reader([&] {
        for (Reply r; (r = readReply(m_replies[0])).caller != 0;)
            got.push_back(r);
    });
    std::thread loop([&] { runLoop(); });
    send(request(1, "block"));
    ASSERT_TRUE(eventually([] { return TestGate::instance().waiting() == 1; }));
    const uint32_t burst = 3000;  // more than the queue and the pipe hold
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        for (uint32_t n = 2; n <= burst + 1; ++n, ++written) {
            std::string text = std::to_string(n);
            send(request(n, "echo", &text));
        }
        closeEnd(m_requests[1]);
    });
    EXPECT_LT(settled(written), burst);
    TestGate::instance().open();
    writer.join();
    loop.join();
    reader.join();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(1u, got.front().caller);  // the only worker answered the block first
    std::set<uint32_t> seen;
    for (const Reply& reply : got) {
        if (reply.caller != 1) {
            EXPECT_EQ((std::vector<std::string>{"ok", std::to_string(reply.caller)}), reply.body);
        }
        seen.insert(reply.caller);
    }
    EXPECT_EQ(got.size(), seen.size());
}

// A port that closes while the loop waits for room behind a worker held by something outside:
// the end-of-input handler runs then, once, while the worker still waits (it is what lets such
// a worker go), not only after the queue has drained. Without it the gate would hold the worker
// for its full 30 s and the handler would run only at the end, seeing no waiter.
TEST_F(PortLoopTest, InputEndingWhileTheQueueIsFullRunsTheHandlerAtOnce)
{
    TestGate::instance().close();
    std::atomic<int> handled{0};
    std::atomic<int> waitingWhenHandled{-1};
    m_root.setInputEndHandler([&] {
        waitingWhenHandled = TestGate::instance().waiting();
        ++handled;
        TestGate::instance().open();
    });
    start(CEtermMain::mode_Threaded, 1);
    std::atomic<size_t> answered{0};
    std::thread reader([&] {
        for (Reply r; (r = readReply(m_replies[0])).caller != 0;)
            ++answered;
    });
    std::thread loop([&] { runLoop(); });
    send(request(1, "block"));
    ASSERT_TRUE(eventually([] { return TestGate::instance().waiting() == 1; }));
    const uint32_t queued = CEtermMain::kQueueLimit + 1;  // one more than the queue holds
    for (uint32_t n = 2; n <= queued + 1; ++n) {
        std::string text = std::to_string(n);
        send(request(n, "echo", &text));
    }
    closeEnd(m_requests[1]);
    loop.join();
    reader.join();
    EXPECT_EQ(1, handled.load());
    EXPECT_EQ(1, waitingWhenHandled.load());
    EXPECT_GE(answered.load(), 1u);  // the held request ran and replied; waiting ones may go
}

// The single-thread loop answers on the reading thread, with its own wording of not-found.
TEST_F(PortLoopTest, SingleModeAnswersInOrder)
{
    start(CEtermMain::mode_Single, 0);
    std::string text = "first";
    send(request(1, "echo", &text));
    send(request(2, "zz"));
    closeEnd(m_requests[1]);
    runLoop();

    Reply first = readReply(m_replies[0]);
    EXPECT_EQ(1u, first.caller);
    EXPECT_EQ((std::vector<std::string>{"ok", "first"}), first.body);
    Reply second = readReply(m_replies[0]);
    EXPECT_EQ(2u, second.caller);
    EXPECT_EQ((std::vector<std::string>{"error", "notfound", "cmd: zz - unregistered function"}),
              second.body);
    EXPECT_EQ(0u, readReply(m_replies[0]).caller);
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
