/*
 * Drives whole driver requests through CEtermMain and checks the reply frames byte for byte.
 * Helpers build requests as a version byte followed by {{Pid, Ref}, Call} from one fixed caller,
 * plus variants that are cut short, hand-framed, compressed or deeply nested. Each case says
 * whether a reply is due and which body it carries; expectReply decodes the frame and compares
 * caller and body.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include <zlib.h>

#include "Common/ErlUtils.h"
#include "Common/port/EtermMain.h"
#include "Common/tests/TestPortErl.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::pair<pidext_t, reference_t> Caller;

// A fixed caller; expectReply compares the reply's pid id, creation and reference words with a
// fresh copy of it.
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
    // The vector is filled with 131 and then overwritten from index 1, so only the first byte
    // keeps the version marker.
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
    // The tuple header is written by hand so the term's bytes follow the caller unwrapped, letting
    // a bare atom stand where the call tuple belongs.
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

// The request as term_to_binary(T, [compressed]) makes it: 131, 80, the inflated size, zlib.
Bytes compressed(const Bytes& request, size_t statedSize)
{
    // compressBound gives worst-case room; compress shrinks room to the bytes used, and the
    // version byte is skipped because the header below writes its own.
    uLongf room = compressBound(request.size());
    Bytes packed(room);
    compress(packed.data(), &room, request.data() + 1, request.size() - 1);
    packed.resize(room);
    // The stated size is written big-endian in four bytes, e.g. 300 gives 0, 0, 1, 44; tests pass
    // a wrong size on purpose to check that it is enforced.
    Bytes out = {131,
                 80,
                 static_cast<unsigned char>(statedSize >> 24),
                 static_cast<unsigned char>(statedSize >> 16),
                 static_cast<unsigned char>(statedSize >> 8),
                 static_cast<unsigned char>(statedSize)};
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// {{Pid, Ref}, {echo, "hi"}} whose reference names `ids` words.
Bytes echoWithReferenceIds(size_t ids)
{
    Caller caller = sampleCaller();
    caller.second.id.assign(ids, 9);
    CIPCParams envelope;
    addparam(envelope, std::make_pair(caller, callOf("echo", [](CIPCParams& c) {
                                          addparam(c, std::string("hi"));
                                      })));
    return withVersion(envelope);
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
    // Each level adds an opening header to the front part and a closing byte to the back part, so
    // all closings follow all openings.
    for (int i = 0; i < depth; ++i) {
        const unsigned char open[] = {108, 0, 0, 0, 1};
        head.insert(head.end(), open, open + 5);
        tail.push_back(106);
    }
    head.insert(head.end(), tail.begin(), tail.end());
    CIPCParams call = callOf("echo");
    call.add_buffer(head.data(), head.size());
    // The nested list was appended as raw bytes, so it is counted by hand as one more argument of
    // the call.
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
        // The reply is complete when this returns, which lets the deep-nesting test call it from a
        // thread whose stack size it chose.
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
        // The version byte is skipped; the rest must decode as exactly one {Caller, Body} pair
        // with nothing left over.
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
        // Requests that never yield a readable caller get no reply; once the caller is read, every
        // failure, even an unregistered name or a thrown exception, is answered to it with an
        // error body. Keeping only the first 10 bytes loses the caller, while dropping just the
        // last byte leaves it whole.
        return {
            {"answered", echo, true, okBody([](CIPCParams& v) { addparam(v, std::string("hi")); })},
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
            {"port exception", request(callOf("fail_bare")), true, errorBody("bare_failure", "")},
            {"standard exception", request(callOf("stl_fail")), true,
             errorBody("stlerror", "index out of range")},
            {"other exception", request(callOf("unknown_fail")), true,
             errorBody("stlerror", "unknown exception")},
            {"reply written in pieces",
             request(callOf("bytes_in_pieces", [](CIPCParams& c) { addparam(c, 300); })), true,
             okBody([](CIPCParams& v) {
                 // Byte i holds i modulo 256, so the 300 bytes pass through every value once and
                 // then wrap.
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
    // A 100000-level term on a 128 KiB stack: the test expects a badarg reply, not a crash.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes; Job
    // carries the fixture in and the reply out.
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

// The runtime refuses a reply whose reference names no word or more than five: such a caller
// cannot be answered, and the request is dropped like one without a caller.
TEST_F(StreamThreadTest, CallersWithUnusableReferencesAreDropped)
{
    // Zero and six reference words are dropped; one and five, the edges of the accepted range, are
    // answered.
    EXPECT_TRUE(run(echoWithReferenceIds(0)).empty());
    EXPECT_TRUE(run(echoWithReferenceIds(6)).empty());
    EXPECT_FALSE(run(echoWithReferenceIds(1)).empty());
    EXPECT_FALSE(run(echoWithReferenceIds(5)).empty());
}

TEST_F(StreamThreadTest, CompressedRequestsAreAnsweredLikeTheirPlainForm)
{
    for (const Case& c : cases()) {
        // compressed() drops the first byte and compresses the rest, so the empty request and the
        // lone version byte have nothing to send.
        if (c.request.size() < 2)
            continue;
        SCOPED_TRACE(c.label);
        // Stating size minus one, the exact inflated length, must give the same reply as the plain
        // form, including no reply.
        EXPECT_EQ(run(c.request), run(compressed(c.request, c.request.size() - 1)));
    }
    Bytes large =
        request(callOf("echo_binary", [](CIPCParams& c) { addparam(c, binary_buffer(5 << 20)); }));
    Bytes packed = compressed(large, large.size() - 1);
    // Under 1% of the plain size, so a large inflated request is checked, not just small ones.
    EXPECT_LT(packed.size(), large.size() / 100);
    EXPECT_EQ(run(large), run(packed));
}

TEST_F(StreamThreadTest, CompressedRequestsThatDoNotInflateAsStatedAreDropped)
{
    Bytes echo = request(callOf("echo", [](CIPCParams& c) { addparam(c, std::string("hi")); }));
    const size_t size = echo.size() - 1;
    // In each line only the stated size or the stream is wrong, and any mismatch must drop the
    // request unanswered.
    EXPECT_TRUE(run(compressed(echo, size + 1)).empty()) << "states more than it holds";
    EXPECT_TRUE(run(compressed(echo, size - 1)).empty()) << "states less than it holds";
    EXPECT_TRUE(run(compressed(echo, 0x7FFFFFFF)).empty()) << "past the request limit";
    Bytes garbage = compressed(echo, size);
    garbage.resize(garbage.size() - 4);
    EXPECT_TRUE(run(garbage).empty()) << "cut short";
    EXPECT_TRUE(run(Bytes{131, 80, 0, 0}).empty()) << "size cut short";
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the peak resident size in kilobytes, and it never decreases.
    return usage.ru_maxrss;
}

TEST_F(StreamThreadTest, ACompressedRequestStatingMoreThanDeflateCanMakeTakesNoMemoryForIt)
{
    Bytes echo = request(callOf("echo", [](CIPCParams& c) { addparam(c, std::string("hi")); }));
    const long before = peakKilobytes();
    EXPECT_TRUE(run(compressed(echo, size_t(1) << 30)).empty()) << "a gigabyte from a few bytes";
    // 256 * 1024 kilobytes is 256 MiB, a quarter of the stated gigabyte.
    EXPECT_LT(peakKilobytes() - before, 256 * 1024) << "the stated gigabyte was set aside";
}

// A sink that gives the frame memory of its own: the whole reply is written there, nothing
// into the frame's vector, and it is the frame a collecting sink gets.
TEST_F(StreamThreadTest, RepliesAreWrittenIntoTheSinksMemory)
{
    class Store : public ITermStore, public IReplySink {
    public:
        unsigned char* bytes() override { return m_block.data(); }
        size_t capacity() const override { return m_block.size(); }
        // Grows the block to the requested capacity; the second argument is not used here.
        void reserve(size_t capacity, size_t) override { m_block.resize(capacity); }
        void prepare(CIPCParams& frame) override { frame.attach(this); }
        void reply(CIPCParams& frame) override
        {
            // Records what went into the frame's own vector before detach hands back the reply's
            // length in the block.
            m_vectorBytes = frame.adv.data.size();
            m_length = frame.detach();
        }
        Bytes m_block;
        size_t m_length = 0;
        size_t m_vectorBytes = 0;
    } store;
    Bytes large =
        request(callOf("echo_binary", [](CIPCParams& c) { addparam(c, binary_buffer(1 << 20)); }));
    // Called directly with the store as sink, instead of run's collecting path.
    StreamThread::runDriverRequest(m_root.m_manager, large.data(), large.size(), store);
    EXPECT_EQ(0u, store.m_vectorBytes);
    ASSERT_GT(store.m_length, 1u << 20);
    // The block's bytes must match what the collecting path returns for the same request.
    EXPECT_EQ(run(large), Bytes(store.m_block.begin(), store.m_block.begin() + store.m_length));
}
