// The driver entry against a stand-in of the runtime's driver interface: requests referenced
// in the runtime's binaries (never copied), replies sent as driver binaries, busy ports, and
// ports closed with large jobs in flight. Every binary is counted, so a reference left behind
// fails the test; the sanitizer build adds LeakSanitizer and use-after-free checks on the jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "Common/port/DriverEntry.h"
#include "Common/tests/TestPortErl.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// What the stand-in runtime holds: binaries with their reference counts, queued jobs, outputs.
struct Runtime {
    struct Job {
        void (*run)(void*);
        void* data;
        void (*free)(void*);
    };
    std::map<ErlDrvBinary*, long> refc;
    std::deque<Job> jobs;
    std::vector<Bytes> outputs;
    std::vector<int> busyCalls;
    size_t copiedRequests = 0;
    size_t allocations = 0;
    // Set to run each job inside driver_async, as a node without async threads (+A 0) does.
    ErlDrvData runsInline = nullptr;
};

Runtime& rt()
{
    static Runtime r;
    return r;
}

}  // namespace

extern "C" {

ErlDrvBinary* driver_alloc_binary(ErlDrvSizeT size)
{
    ErlDrvBinary* bin = static_cast<ErlDrvBinary*>(std::malloc(sizeof(ErlDrvBinary) + size));
    bin->orig_size = static_cast<ErlDrvSInt>(size);
    rt().refc[bin] = 1;
    ++rt().allocations;
    return bin;
}

ErlDrvBinary* driver_realloc_binary(ErlDrvBinary* bin, ErlDrvSizeT size)
{
    EXPECT_EQ(1, rt().refc[bin]) << "only a binary nobody else holds may be resized";
    rt().refc.erase(bin);
    ErlDrvBinary* moved =
        static_cast<ErlDrvBinary*>(std::realloc(bin, sizeof(ErlDrvBinary) + size));
    moved->orig_size = static_cast<ErlDrvSInt>(size);
    rt().refc[moved] = 1;
    return moved;
}

void driver_free_binary(ErlDrvBinary* bin)
{
    auto it = rt().refc.find(bin);
    ASSERT_NE(it, rt().refc.end()) << "a binary freed once too often";
    if (--it->second == 0) {
        rt().refc.erase(it);
        std::free(bin);
    }
}

ErlDrvSInt driver_binary_inc_refc(ErlDrvBinary* bin) { return ++rt().refc[bin]; }

int driver_output_binary(ErlDrvPort, char* hbuf, ErlDrvSizeT hlen, ErlDrvBinary* bin,
                         ErlDrvSizeT offset, ErlDrvSizeT len)
{
    EXPECT_EQ(0u, hlen);
    EXPECT_EQ(nullptr, hbuf);
    const unsigned char* bytes = reinterpret_cast<unsigned char*>(bin->orig_bytes) + offset;
    rt().outputs.emplace_back(bytes, bytes + len);
    return 0;
}

ErlDrvSizeT driver_vec_to_buf(ErlIOVec* ev, char* buf, ErlDrvSizeT len)
{
    ErlDrvSizeT done = 0;
    for (int i = 0; i < ev->vsize && done < len; ++i) {
        std::memcpy(buf + done, ev->iov[i].iov_base, ev->iov[i].iov_len);
        done += ev->iov[i].iov_len;
    }
    ++rt().copiedRequests;
    return done;
}

long driver_async(ErlDrvPort, unsigned int*, void (*run)(void*), void* data, void (*free)(void*))
{
    if (rt().runsInline) {
        run(data);
        gateway_driver::readyAsync(rt().runsInline, static_cast<ErlDrvThreadData>(data));
        return 0;
    }
    rt().jobs.push_back({run, data, free});
    return 0;
}

void set_busy_port(ErlDrvPort, int on) { rt().busyCalls.push_back(on); }

}  // extern "C"

namespace {

const ErlDrvPort kPort = reinterpret_cast<ErlDrvPort>(uintptr_t(0x100));

Bytes request(const std::string& name, const binary_buffer& payload)
{
    std::pair<pidext_t, reference_t> caller;
    caller.first.m_node = "t@h";
    caller.second.m_node = "t@h";
    caller.second.id = {1, 2, 3};
    CIPCParams call;
    addparam(call, atom_string(name));
    addparam(call, payload);
    CIPCParams envelope;
    envelope.write<unsigned char>(131);
    addparam(envelope, std::make_pair(caller, call));
    return envelope.adv.data;
}

// A request handed to outputv as the runtime does it: an empty first piece, then the bytes in
// a binary of the runtime's.
struct Output {
    explicit Output(const Bytes& bytes) : bin(driver_alloc_binary(bytes.size()))
    {
        std::memcpy(bin->orig_bytes, bytes.data(), bytes.size());
        iov[0] = {nullptr, 0};
        iov[1] = {bin->orig_bytes, bytes.size()};
        binv[0] = nullptr;
        binv[1] = bin;
        ev = {2, bytes.size(), iov, binv};
    }
    // outputv has returned: the runtime lets go of its reference.
    ~Output() { driver_free_binary(bin); }
    ErlDrvBinary* bin;
    SysIOVec iov[2];
    ErlDrvBinary* binv[2];
    ErlIOVec ev;
};

class DriverEntryTest : public ::testing::Test {
public:
    void SetUp() override { rt() = Runtime(); }
    void TearDown() override
    {
        EXPECT_TRUE(rt().refc.empty()) << rt().refc.size() << " driver binaries still held";
    }

    ErlDrvData open(const char* options)
    {
        std::string command = std::string("framework_test_drv ") + options;
        return gateway_driver::start<TestPortErl>(kPort, &command[0]);
    }

    void send(ErlDrvData port, const Bytes& bytes)
    {
        Output out(bytes);
        gateway_driver::outputv(port, &out.ev);
    }

    // Runs the queued jobs as the runtime's asynchronous threads do, then ends each: with
    // ready_async on the port while it is open, with the job's free function once it is gone.
    void runJobs(ErlDrvData port, bool portOpen)
    {
        while (!rt().jobs.empty()) {
            Runtime::Job job = rt().jobs.front();
            rt().jobs.pop_front();
            job.run(job.data);
            if (portOpen)
                gateway_driver::readyAsync(port, static_cast<ErlDrvThreadData>(job.data));
            else
                job.free(job.data);
        }
    }
};

Bytes replyBody(const Bytes& frame)
{
    CIPCParams in;
    in.view(frame.data() + 1, frame.size() - 1);
    std::pair<std::pair<pidext_t, reference_t>, CIPCParams> reply;
    EXPECT_TRUE(getparam(in, reply));
    std::string status;
    binary_buffer payload;
    EXPECT_TRUE(getparam(reply.second, status) && getparam(reply.second, payload));
    EXPECT_EQ("ok", status);
    return payload.byteArray();
}

TEST_F(DriverEntryTest, RequestsAreReadInTheRuntimesBinaryAndAnsweredWithOneBinary)
{
    ErlDrvData port = open("");
    binary_buffer payload(3 << 20);
    std::memset(payload.data(), 'p', payload.size());
    send(port, request("echo_binary", payload));
    ASSERT_EQ(1u, rt().jobs.size());
    EXPECT_EQ(1u, rt().refc.size()) << "the job holds the request's binary, not a copy";
    EXPECT_EQ(0u, rt().copiedRequests);
    runJobs(port, true);
    ASSERT_EQ(1u, rt().outputs.size());
    EXPECT_EQ(131, rt().outputs[0][0]);
    EXPECT_EQ(payload.byteArray(), replyBody(rt().outputs[0]));
    gateway_driver::stop(port);
}

TEST_F(DriverEntryTest, ScatteredRequestsAreGatheredIntoOneBinary)
{
    ErlDrvData port = open("");
    Bytes bytes = request("echo_binary", binary_buffer(1000));
    ErlDrvBinary* first = driver_alloc_binary(10);
    ErlDrvBinary* rest = driver_alloc_binary(bytes.size() - 10);
    std::memcpy(first->orig_bytes, bytes.data(), 10);
    std::memcpy(rest->orig_bytes, bytes.data() + 10, bytes.size() - 10);
    SysIOVec iov[2] = {{first->orig_bytes, 10}, {rest->orig_bytes, bytes.size() - 10}};
    ErlDrvBinary* binv[2] = {first, rest};
    ErlIOVec ev = {2, bytes.size(), iov, binv};
    gateway_driver::outputv(port, &ev);
    driver_free_binary(first);
    driver_free_binary(rest);
    EXPECT_EQ(1u, rt().copiedRequests);
    runJobs(port, true);
    ASSERT_EQ(1u, rt().outputs.size());
    EXPECT_EQ(Bytes(1000, 0), replyBody(rt().outputs[0]));
    gateway_driver::stop(port);
}

TEST_F(DriverEntryTest, APortIsBusyAboveItsQueuedBytesUntilHalfIsLeft)
{
    ErlDrvData port = open("max_queued_bytes=3000");
    for (int i = 0; i < 4; ++i)
        send(port, request("echo_binary", binary_buffer(1000)));
    EXPECT_EQ(std::vector<int>{1}, rt().busyCalls) << "busy once past 3000 queued bytes";
    // Three of the four answered: about 1100 bytes left, below half of 3000.
    for (int i = 0; i < 3; ++i) {
        Runtime::Job job = rt().jobs.front();
        rt().jobs.pop_front();
        job.run(job.data);
        gateway_driver::readyAsync(port, static_cast<ErlDrvThreadData>(job.data));
    }
    EXPECT_EQ((std::vector<int>{1, 0}), rt().busyCalls);
    runJobs(port, true);
    EXPECT_EQ(4u, rt().outputs.size());
    EXPECT_EQ((std::vector<int>{1, 0}), rt().busyCalls);
    gateway_driver::stop(port);
}

// Whatever the bound, a port whose jobs are all done takes requests again: half of a bound of 1
// is 0.5, and an empty queue is less.
TEST_F(DriverEntryTest, APortWhoseJobsAreAllDoneIsNeverBusy)
{
    for (const std::string bound : {"1", "2", "3", "1001", "18446744073709551615"}) {
        ErlDrvData port = open(("max_queued_bytes=" + bound).c_str());
        rt().busyCalls.clear();
        for (int round = 0; round < 3; ++round) {
            send(port, request("echo_binary", binary_buffer(1000)));
            send(port, request("echo_binary", binary_buffer(10)));
            runJobs(port, true);
            EXPECT_TRUE(rt().busyCalls.empty() || rt().busyCalls.back() == 0)
                << "bound " << bound << ", round " << round;
        }
        gateway_driver::stop(port);
    }
    EXPECT_EQ(30u, rt().outputs.size());
}

TEST(DriverEntryHalf, LessThanHalfLeftIsExactForEveryBound)
{
    struct Case {
        uint64_t queued, bound;
        bool below;
    };
    const Case cases[] = {{0, 1, true},
                          {1, 1, false},
                          {0, 2, true},
                          {1, 2, false},
                          {1, 3, true},
                          {2, 3, false},
                          {1499, 3000, true},
                          {1500, 3000, false},
                          {UINT64_MAX / 2, UINT64_MAX, true},
                          {UINT64_MAX / 2 + 1, UINT64_MAX, false},
                          {UINT64_MAX, UINT64_MAX, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.below, gateway_driver::lessThanHalfLeft(c.queued, c.bound))
            << c.queued << " of " << c.bound;
}

// Without async threads (+A 0) the runtime runs the job and ready_async inside driver_async:
// the job is gone when driver_async returns, and nothing of it may stay counted as queued, or a
// request above max_queued_bytes leaves the port busy with nothing left to clear it.
TEST_F(DriverEntryTest, JobsRunInsideDriverAsyncLeaveThePortFree)
{
    ErlDrvData port = open("max_queued_bytes=3000");
    rt().runsInline = port;
    for (size_t size : {1000, 4000, 1000})
        send(port, request("echo_binary", binary_buffer(size)));
    EXPECT_TRUE(rt().jobs.empty());
    ASSERT_EQ(3u, rt().outputs.size());
    EXPECT_EQ(Bytes(4000, 0), replyBody(rt().outputs[1]));
    EXPECT_TRUE(rt().busyCalls.empty()) << "never busy: nothing stays queued";
    gateway_driver::stop(port);
}

// Closed with large jobs in flight: the jobs still queued are skipped, none answers, and every
// request binary, reply binary and job is freed through the runtime's free callback.
TEST_F(DriverEntryTest, APortClosedWithLargeJobsInFlightFreesThemAll)
{
    ErlDrvData port = open("");
    for (int i = 0; i < 4; ++i)
        send(port, request("echo_binary", binary_buffer(2 << 20)));
    // One job has run when the port closes; its reply never leaves.
    Runtime::Job ran = rt().jobs.front();
    rt().jobs.pop_front();
    ran.run(ran.data);
    EXPECT_EQ(5u, rt().refc.size()) << "four requests and one reply";
    gateway_driver::stop(port);
    ran.free(ran.data);
    const size_t allocated = rt().allocations;
    runJobs(port, false);
    EXPECT_EQ(allocated, rt().allocations) << "the jobs of a closed port are skipped";
    EXPECT_TRUE(rt().outputs.empty());
}

TEST_F(DriverEntryTest, EmptyOutputsAreIgnored)
{
    ErlDrvData port = open("");
    ErlIOVec ev = {0, 0, nullptr, nullptr};
    gateway_driver::outputv(port, &ev);
    EXPECT_TRUE(rt().jobs.empty());
    gateway_driver::stop(port);
}

}  // namespace
