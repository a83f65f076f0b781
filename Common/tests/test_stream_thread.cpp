#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "Common/ErlUtils.h"
#include "Common/port/EtermMain.h"
#include "Common/tests/TestPortErl.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::pair<pidext_t, reference_t> Caller;

Caller sampleCaller()
{
    Caller caller;
    caller.first.m_node = "e2e@host";
    caller.first.m_id = 77;
    caller.first.m_serial = 3;
    caller.first.m_creation = 0x5eed;
    caller.second.m_node = "e2e@host";
    caller.second.m_creation = 0x5eed;
    caller.second.id = {1, 2, 3};
    return caller;
}

Bytes withVersion(const CIPCParams& term)
{
    Bytes bytes(term.adv.data.size() + 1, 131);
    std::copy(term.adv.data.begin(), term.adv.data.end(), bytes.begin() + 1);
    return bytes;
}

// {{Pid, Ref}, Call} as the runtime sends it.
Bytes request(const CIPCParams& call)
{
    CIPCParams envelope;
    addparam(envelope, std::make_pair(sampleCaller(), call));
    return withVersion(envelope);
}

// {{Pid, Ref}, Term} with Term's bytes as they are (not closed as a tuple).
Bytes rawEnvelope(const CIPCParams& term)
{
    CIPCParams envelope;
    const unsigned char head[] = {104, 2};
    envelope.add_buffer(head, sizeof head);
    addparam(envelope, sampleCaller());
    envelope.add_buffer(term.adv.data.data(), term.adv.data.size());
    return withVersion(envelope);
}

CIPCParams callOf(const std::string& name, const std::function<void(CIPCParams&)>& args = nullptr)
{
    CIPCParams call;
    addparam(call, atom_string(name));
    if (args)
        args(call);
    return call;
}

CIPCParams errorBody(const std::string& reason, const std::string& text)
{
    CIPCParams body;
    makeReply(body, "error", reason, text);
    return body;
}

CIPCParams okBody(const std::function<void(CIPCParams&)>& result)
{
    CIPCParams value, body;
    result(value);
    makeReply("ok", body, value);
    return body;
}

Bytes cut(Bytes bytes, size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// {{Pid, Ref}, {echo, [[[...]]]}} nested `depth` lists deep.
Bytes deeplyNested(int depth)
{
    Bytes tail;
    Bytes head;
    for (int i = 0; i < depth; ++i) {
        const unsigned char open[] = {108, 0, 0, 0, 1};
        head.insert(head.end(), open, open + 5);
        tail.push_back(106);
    }
    head.insert(head.end(), tail.begin(), tail.end());
    CIPCParams call = callOf("echo");
    call.add_buffer(head.data(), head.size());
    call.m_item_count += 1;
    return request(call);
}

struct Case {
    const char* label;
    Bytes request;
    bool answered;
    CIPCParams body;
};

class StreamThreadTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_root.init(CEtermMain::mode_Driver, 1);
        m_commands.reset(createEtermClassPtr<TestPortErl>(m_root.m_manager));
    }

    // Runs one request as a driver job does; the reply frame, or nothing.
    Bytes run(const Bytes& bytes)
    {
        Bytes reply;
        m_root.nativeThreadDriverMode(bytes.data(), bytes.size(), reply);
        return reply;
    }

    void expectReply(const Case& c, const Bytes& reply)
    {
        SCOPED_TRACE(c.label);
        if (!c.answered) {
            EXPECT_TRUE(reply.empty());
            return;
        }
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(131, reply[0]);
        CIPCParams in;
        in.add_buffer(reply.data() + 1, reply.size() - 1);
        in.reset_pos();
        std::pair<Caller, CIPCParams> got;
        ASSERT_TRUE(getparam(in, got));
        EXPECT_TRUE(in.empty());
        Caller want = sampleCaller();
        EXPECT_EQ(want.first.m_id, got.first.first.m_id);
        EXPECT_EQ(want.first.m_creation, got.first.first.m_creation);
        EXPECT_EQ(want.second.id, got.first.second.id);
        EXPECT_EQ(c.body.m_item_count, got.second.m_item_count);
        EXPECT_EQ(c.body.adv.data, got.second.adv.data);
    }

    std::vector<Case> cases()
    {
        Bytes echo = request(callOf("echo", [](CIPCParams& c) { addparam(c, std::string("hi")); }));
        CIPCParams bareAtom;
        addparam(bareAtom, atom_string("ping"));
        CIPCParams notEnvelope;
        addparam(notEnvelope, atom_string("hello"));
        return {
            {"answered", echo, true,
             okBody([](CIPCParams& v) { addparam(v, std::string("hi")); })},
            {"empty", Bytes(), false, CIPCParams()},
            {"version byte alone", Bytes{131}, false, CIPCParams()},
            {"not an envelope", withVersion(notEnvelope), false, CIPCParams()},
            {"caller cut short", cut(echo, echo.size() - 10), false, CIPCParams()},
            {"argument cut short", cut(echo, 1), true,
             errorBody("badarg", "Bad arg(s) - the term ends early")},
            {"call is not a tuple", rawEnvelope(bareAtom), true,
             errorBody("notfound", "cmd:  - Unregistered function")},
            {"unknown command", request(callOf("nope%d")), true,
             errorBody("notfound", "cmd: nope%d - Unregistered function")},
            {"port exception", request(callOf("fail_bare")), true,
             errorBody("bare_failure", "")},
            {"standard exception", request(callOf("stl_fail")), true,
             errorBody("stlerror", "index out of range")},
            {"other exception", request(callOf("unknown_fail")), true,
             errorBody("stlerror", "unknown exception")},
            {"reply written in pieces",
             request(callOf("bytes_in_pieces", [](CIPCParams& c) { addparam(c, 300); })), true,
             okBody([](CIPCParams& v) {
                 std::vector<char> bytes(300);
                 for (size_t i = 0; i < bytes.size(); ++i)
                     bytes[i] = static_cast<char>(i);
                 addparam(v, bytes);
             })},
        };
    }

    CEtermMain m_root;
    std::unique_ptr<IEterm> m_commands;
};

}  // namespace

TEST_F(StreamThreadTest, RequestTable)
{
    for (const Case& c : cases())
        expectReply(c, run(c.request));
}

TEST_F(StreamThreadTest, DeepNestingIsRefusedOnASmallStack)
{
    // The runtime's asynchronous threads have 128 KiB stacks.
    struct Job {
        StreamThreadTest* test;
        Bytes reply;
    } job{this, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto body = [](void* data) -> void* {
        Job* j = static_cast<Job*>(data);
        j->reply = j->test->run(deeplyNested(100000));
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &job));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_FALSE(job.reply.empty());
    CIPCParams in;
    in.add_buffer(job.reply.data() + 1, job.reply.size() - 1);
    in.reset_pos();
    std::pair<Caller, CIPCParams> got;
    ASSERT_TRUE(getparam(in, got));
    std::string status, reason;
    ASSERT_TRUE(getparam(got.second, status));
    ASSERT_TRUE(getparam(got.second, reason));
    EXPECT_EQ("error", status);
    EXPECT_EQ("badarg", reason);
}
