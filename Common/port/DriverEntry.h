// The entry of a port driver: one line per driver names it, prints its banner at load and
// serves its command object on every port opened on it.
//
//     #include "Common/port/DriverEntry.h"
//     GATEWAY_PORT_DRIVER(envelope_drv, "[drv]driverinit - envelope_drv\r\n", EnvelopePortErl)
//
// The first argument is the driver name, which must equal the library's file name (the
// runtime refuses anything else); build the library with gateway_add_port_driver.
//
// Each port gets its own root and command object, configured by the port's open string
// (logger options "log=on", "path=", "level=", and "max_queued_bytes="). A driver with settings
// of its own lists them with GATEWAY_PORT_DRIVER_CONFIGURED, whose fourth argument is a
// `void settings(Utils::SettingsTable&)` that adds its rows (Common/Settings.h); the words
// after the driver name are read with those rows and the entry's, and each word neither takes
// is logged.
//
// The road of a request, with no copy of it and no fresh buffer for it: outputv keeps a
// reference to the runtime's binary that holds the request, and the job reads it there on one
// of the runtime's asynchronous threads. The reply is encoded straight into a driver binary,
// which ready_async sends on a thread that may send, as the runtime's binary of the reply.
// A port counts the request bytes queued in its jobs and marks itself busy above
// max_queued_bytes, so port_command suspends the senders until less than half is left. Jobs
// share ownership of their port's root; a job whose port has closed is skipped, and its binaries
// are freed whichever way the runtime ends it. No exception ever leaves a callback: that would take
// the whole node down.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <erl_driver.h>

#include "Common/ErlUtils.h"
#include "Common/Settings.h"
#include "Common/log/Logger.h"
#include "Common/port/EtermMain.h"
#include "Common/port/StreamThread.h"

namespace gateway_driver {

// Default of "max_queued_bytes=": request bytes a port may hold in jobs before it is busy.
const uint64_t kDefaultMaxQueued = 67108864;

// What one open port owns; shared by the port and its jobs in flight.
struct PortState {
    CEtermMain root;
    std::unique_ptr<IEterm> commands;
    // Set when the port closes: its jobs still queued are skipped.
    std::atomic<bool> closed{false};
};

// Touched only on the port's own thread (its callbacks hold the port lock).
struct DriverData {
    ErlDrvPort drv_port;
    std::shared_ptr<PortState> state;
    uint64_t maxQueued;
    uint64_t queued = 0;
    bool busy = false;
};

// One reference to a driver binary, dropped when it goes.
class BinaryRef {
public:
    BinaryRef() = default;
    explicit BinaryRef(ErlDrvBinary* bin) : m_bin(bin) {}
    ~BinaryRef() { reset(); }
    BinaryRef(const BinaryRef&) = delete;
    BinaryRef& operator=(const BinaryRef&) = delete;

    ErlDrvBinary* get() const { return m_bin; }
    void reset(ErlDrvBinary* bin = nullptr)
    {
        if (m_bin)
            driver_free_binary(m_bin);
        m_bin = bin;
    }

private:
    ErlDrvBinary* m_bin = nullptr;
};

// The reply frame's memory: a driver binary, grown in place or moved by the runtime's
// allocator. The sink of a job: the frame is written straight into it.
class ReplyBinary : public ITermStore, public IReplySink {
public:
    ReplyBinary() = default;
    ~ReplyBinary()
    {
        if (m_bin)
            driver_free_binary(m_bin);
    }
    ReplyBinary(const ReplyBinary&) = delete;
    ReplyBinary& operator=(const ReplyBinary&) = delete;

    unsigned char* bytes() override { return reinterpret_cast<unsigned char*>(m_bin->orig_bytes); }
    size_t capacity() const override { return m_bin ? static_cast<size_t>(m_bin->orig_size) : 0; }
    void reserve(size_t capacity, size_t) override
    {
        ErlDrvBinary* grown =
            m_bin ? driver_realloc_binary(m_bin, capacity) : driver_alloc_binary(capacity);
        if (grown == nullptr)
            throw std::bad_alloc();
        m_bin = grown;  // a binary that moved has been released by the runtime
    }

    void prepare(CIPCParams& frame) override { frame.attach(this); }
    void reply(CIPCParams& frame) override
    {
        m_length = frame.detach();
        if (const ITermTail* tail = frame.tail().get()) {
            // A body that ends in a term written in pieces: the pieces follow in the binary.
            const size_t whole = m_length + tail->size();
            if (capacity() < whole)
                reserve(whole, m_length);
            const bool written = tail->write([this, whole](const unsigned char* bytes, size_t n) {
                if (n > whole - m_length)
                    return false;
                std::memcpy(this->bytes() + m_length, bytes, n);
                m_length += n;
                return true;
            });
            if (!written || m_length != whole) {
                Utils::logger().errorExt("reply lost: its last term was not whole");
                m_length = 0;
            }
        }
    }

    // The frame, trimmed when much of its room went unused (on the job's thread, so that the
    // port's thread only sends it); null when there is none.
    ErlDrvBinary* frame(size_t& length)
    {
        length = m_length;
        if (m_length == 0 || m_bin == nullptr)
            return nullptr;
        if (capacity() > m_length + m_length / 8 + 4096)
            if (ErlDrvBinary* trimmed = driver_realloc_binary(m_bin, m_length))
                m_bin = trimmed;
        return m_bin;
    }

private:
    ErlDrvBinary* m_bin = nullptr;
    size_t m_length = 0;
};

struct AsyncData {
    std::shared_ptr<PortState> state;
    BinaryRef request;  // the runtime's binary, or a copy of scattered bytes
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    ReplyBinary reply;
};

inline void runJob(void* data) noexcept
{
    AsyncData* job = static_cast<AsyncData*>(data);
    if (job->state->closed.load())
        return;  // nobody to answer: the port has closed
    try {
        StreamThread::runDriverRequest(job->state->root.m_manager, job->bytes, job->length,
                                       job->reply);
        size_t length;
        job->reply.frame(length);  // trimmed here, off the port's thread
    } catch (...) {
        Utils::logger().errorExt("request dropped unanswered: its task failed");
    }
}

// Called by the runtime instead of ready_async when the port is gone: nothing is sent.
inline void freeJob(void* data) noexcept { delete static_cast<AsyncData*>(data); }

// Less than half of the bound is left: twice the queued bytes below it, computed without
// overflow or rounding, so a port whose jobs are all done is never busy, whatever the bound
// (for a bound of 1, half is 0.5 and an empty queue is below it).
inline bool lessThanHalfLeft(uint64_t queued, uint64_t bound) { return queued < bound - bound / 2; }

inline void settle(DriverData& port, size_t length)
{
    port.queued -= length < port.queued ? length : port.queued;
    if (port.busy && lessThanHalfLeft(port.queued, port.maxQueued)) {
        set_busy_port(port.drv_port, 0);
        port.busy = false;
    }
}

inline void readyAsync(ErlDrvData drvData, ErlDrvThreadData data) noexcept
{
    std::unique_ptr<AsyncData> job(reinterpret_cast<AsyncData*>(data));
    DriverData* port = reinterpret_cast<DriverData*>(drvData);
    if (!port || !job)
        return;
    settle(*port, job->length);
    size_t length = 0;
    if (ErlDrvBinary* frame = job->reply.frame(length))
        driver_output_binary(port->drv_port, nullptr, 0, frame, 0, length);
}

// The request's bytes where the runtime has them: one binary referenced, several pieces
// copied into one new binary.
inline bool takeRequest(ErlIOVec* ev, AsyncData& job)
{
    int piece = -1;
    for (int i = 0; i < ev->vsize; ++i)
        if (ev->iov[i].iov_len != 0)
            piece = piece == -1 ? i : -2;
    if (piece >= 0 && ev->binv && ev->binv[piece]) {
        driver_binary_inc_refc(ev->binv[piece]);
        job.request.reset(ev->binv[piece]);
        job.bytes = reinterpret_cast<const unsigned char*>(ev->iov[piece].iov_base);
        job.length = ev->iov[piece].iov_len;
        return true;
    }
    ErlDrvBinary* copy = driver_alloc_binary(ev->size);
    if (copy == nullptr)
        return false;
    job.request.reset(copy);
    driver_vec_to_buf(ev, copy->orig_bytes, ev->size);
    job.bytes = reinterpret_cast<const unsigned char*>(copy->orig_bytes);
    job.length = ev->size;
    return true;
}

inline void outputv(ErlDrvData drvData, ErlIOVec* ev) noexcept
{
    // An empty output carries no caller that could be answered.
    if (ev == nullptr || ev->size == 0)
        return;
    DriverData* port = reinterpret_cast<DriverData*>(drvData);
    AsyncData* job = new (std::nothrow) AsyncData;
    if (job == nullptr || !takeRequest(ev, *job)) {
        delete job;
        Utils::logger().errorExt("request of %zu bytes dropped: out of memory",
                                 static_cast<size_t>(ev->size));
        return;
    }
    job->state = port->state;
    // Counted before the job is handed over: without async threads the runtime runs it and
    // ready_async inside driver_async, and the job is gone when that returns.
    const size_t length = job->length;
    port->queued += length;
    if (driver_async(port->drv_port, nullptr, runJob, job, freeJob) < 0) {
        port->queued -= length;
        delete job;
        return;
    }
    if (!port->busy && port->queued > port->maxQueued) {
        set_busy_port(port->drv_port, 1);
        port->busy = true;
    }
}

inline void stop(ErlDrvData drvData) noexcept
{
    DriverData* port = reinterpret_cast<DriverData*>(drvData);
    port->state->closed.store(true);
    delete port;
}

typedef void (*SettingsHook)(Utils::SettingsTable& table);

inline void noSettings(Utils::SettingsTable&) {}

// The settings of every driver on this entry.
struct EntrySettings {
    uint64_t maxQueued = kDefaultMaxQueued;
};

template <SettingsHook settings>
EntrySettings configure(const char* openString)
{
    EntrySettings entry;
    Utils::SettingsTable table;
    table.count("max_queued_bytes", 1, UINT64_MAX, kDefaultMaxQueued,
                [&entry](uint64_t v) { entry.maxQueued = v; });
    settings(table);
    Utils::logger().configure(table, Utils::driverOptionWords(openString));
    return entry;
}

template <class Command, SettingsHook settings = noSettings>
ErlDrvData start(ErlDrvPort port, char* command) noexcept
{
    try {
        EntrySettings entry = configure<settings>(command);
        auto state = std::make_shared<PortState>();
        state->root.init(CEtermMain::mode_Driver, 1);
        state->commands.reset(createEtermClassPtr<Command>(state->root.m_manager));
        return reinterpret_cast<ErlDrvData>(new DriverData{port, state, entry.maxQueued});
    } catch (const std::exception& e) {
        Utils::logger().errorExt("port not started: %s", e.what());
    } catch (...) {
        Utils::logger().errorExt("port not started");
    }
    return ERL_DRV_ERROR_GENERAL;
}

template <class Command, SettingsHook settings = noSettings>
ErlDrvEntry* entry(const char* name, const char* banner) noexcept
{
    static ErlDrvEntry driverEntry = [name] {
        ErlDrvEntry e = {};
        e.start = start<Command, settings>;
        e.stop = stop;
        e.outputv = outputv;
        e.driver_name = const_cast<char*>(name);
        e.ready_async = readyAsync;
        e.extended_marker = ERL_DRV_EXTENDED_MARKER;
        e.major_version = ERL_DRV_EXTENDED_MAJOR_VERSION;
        e.minor_version = ERL_DRV_EXTENDED_MINOR_VERSION;
        e.driver_flags = ERL_DRV_FLAG_USE_PORT_LOCKING;
        return e;
    }();
    printf("%s", banner);
    fflush(stdout);
    return &driverEntry;
}

}  // namespace gateway_driver

#define GATEWAY_PORT_DRIVER(DRIVER_NAME, BANNER, COMMAND_CLASS)                                    \
    extern "C" DRIVER_INIT(DRIVER_NAME)                                                            \
    {                                                                                              \
        return gateway_driver::entry<COMMAND_CLASS>(#DRIVER_NAME, BANNER);                         \
    }

#define GATEWAY_PORT_DRIVER_CONFIGURED(DRIVER_NAME, BANNER, COMMAND_CLASS, SETTINGS)               \
    extern "C" DRIVER_INIT(DRIVER_NAME)                                                            \
    {                                                                                              \
        return gateway_driver::entry<COMMAND_CLASS, SETTINGS>(#DRIVER_NAME, BANNER);               \
    }
