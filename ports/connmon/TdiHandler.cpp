#include "ports/connmon/TdiHandler.h"

#include <arpa/inet.h>

#include <exception>

#include "Common/log/Logger.h"
#include "ports/connmon/ConnmonSettings.h"
#include "ports/connmon/platform/Clock.h"

namespace {

using Utils::logger;

CTDIHandler::Options processOptions()
{
    const connmon::Settings& s = connmon::settings();
    return CTDIHandler::Options{s.devicePath, s.notifyEventPath, s.deviceTimeoutMs, s.connectTtlMs};
}

// Opens of the device fail while it lives.
class ConnectsRefused {
public:
    explicit ConnectsRefused(TdiDevice& device) : m_device(device) { m_device.refuseConnects(); }
    ~ConnectsRefused() { m_device.allowConnects(); }
    ConnectsRefused(const ConnectsRefused&) = delete;
    ConnectsRefused& operator=(const ConnectsRefused&) = delete;

private:
    TdiDevice& m_device;
};

}  // namespace

CTDIHandler::CTDIHandler() : CTDIHandler(processOptions()) {}

CTDIHandler::CTDIHandler(const Options& options)
    : m_device(options.devicePath, options.deviceTimeoutMs),
      m_notifyEventPath(options.notifyEventPath), m_table(options.connectTtlMs)
{
    m_stopEvent.CreateEventA(nullptr, true, false, nullptr);
    m_threadEnded.CreateEventA(nullptr, false, false, nullptr);
}

CTDIHandler::~CTDIHandler() { Stop(); }

bool CTDIHandler::Start()
{
    std::lock_guard<std::mutex> hold(m_startStop);
    if (m_started)
        return true;
    if (!m_device.OpenDevice()) {
        logger().errorExt("CTDIHandler::Start: Can't open driver!!!");
        return false;
    }
    if (!m_connectEvent.CreateEventA(nullptr, false, false, m_notifyEventPath.c_str())) {
        logger().debugExt("CTDIHandler::Start: !eConnectEvent.CreateEvent!!!");
        m_device.Close();
        return false;
    }
    m_stopEvent.ResetEvent();
    m_threadEnded.ResetEvent();
    m_started = true;
    m_thread.reset(new platform::OsThread(&CTDIHandler::ThreadProc, this));
    if (!m_thread->resume()) {
        logger().errorExt("CTDIHandler::Start: NAT thread not created");
        m_started = false;
        m_thread.reset();
        m_device.Close();
        m_connectEvent.Close();
        return false;
    }
    m_thread->setTimeCritical();
    // The thread already waits when the driver begins to report.
    if (!m_device.Start(m_connectEvent.handleValue())) {
        logger().errorExt("CTDIHandler::Start: the driver did not start");
        endThread(platform::monotonicMs() + kStopWaitMs);
        m_device.Close();
        m_connectEvent.Close();
        return false;
    }
    return true;
}

void CTDIHandler::Stop()
{
    // One deadline for the whole stop: a driver gone silent (the NAT thread's read holding the
    // line, the stop call itself unanswered, or a start's call that holds the lock) costs
    // kStopWaitMs, not the device's time-out.
    uint64_t deadline = platform::monotonicMs() + kStopWaitMs;
    std::unique_lock<std::mutex> hold(m_startStop, std::defer_lock);
    // A start that connects to a listener that never accepts gives way now. Made after the
    // lock, so it goes first: a start that waits for the lock connects once it has it.
    ConnectsRefused refused(m_device);
    if (!platform::lockBy(hold, deadline)) {
        logger().errorExt("CTDIHandler::Stop: a start still waits on the driver; device "
                          "connection shut down");
        m_device.shutdownConnection();
        hold.lock();
    }
    if (!m_started || !m_thread)
        return;
    if (!m_device.Stop(deadline))
        logger().errorExt("CTDIHandler::Stop: the driver did not take the stop");
    endThread(deadline);
    m_device.Close(deadline);
}

void CTDIHandler::portClosed()
{
    // Never allowed again: a start still to come fails at once instead of starting the driver
    // anew behind this stop.
    m_device.refuseConnects();
    Stop();
}

// Ends the NAT thread: a thread still busy with the device at the deadline has its device call
// failed by shutting the connection down.
void CTDIHandler::endThread(uint64_t deadline)
{
    m_started = false;
    m_stopEvent.SetEvent();
    uint64_t now = platform::monotonicMs();
    uint32_t wait = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
    if (m_threadEnded.WaitForSingleObject(wait) != 0 && !m_thread->waitForDeath(0)) {
        logger().errorExt("CTDIHandler::Stop: NAT thread still busy; device connection shut down");
        m_device.shutdownConnection();
    }
    m_thread->waitForDeath(platform::kInfinite);
    m_thread.reset();
}

bool CTDIHandler::GetConnectInfo(unsigned short port, std::string& address, unsigned short& dstPort,
                                 unsigned long& pid)
{
    _connect_info record;
    if (!m_table.take(port, record))
        return false;
    in_addr destination;
    destination.s_addr = htonl(record.dstIp);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &destination, text, sizeof text);
    address = text;
    dstPort = record.dstPort;
    pid = record.pid;
    return true;
}

void CTDIHandler::setExcludeProcess(unsigned pid)
{
    if (!m_device.setExcludeProcess(pid))
        logger().errorExt("CTDIHandler::setExcludeProcess: process %u not excluded", pid);
}

unsigned CTDIHandler::ThreadProc(void* handler)
{
    static_cast<CTDIHandler*>(handler)->ThreadNAT();
    return 0;
}

void CTDIHandler::ThreadNAT()
{
    for (;;) {
        try {
            ThreadNATImpl();
        } catch (const std::exception& e) {
            logger().debugExt("Unhandled std exception in nat: %s", e.what());
        } catch (...) {
            logger().debugExt("Unhandled unknown exception in nat");
        }
        if (!m_started)
            break;
        // A pause before the work starts again; a stop cuts it short.
        m_stopEvent.WaitForSingleObject(100);
    }
    m_threadEnded.SetEvent();
}

void CTDIHandler::ThreadNATImpl()
{
    logger().debugExt("ThreadNATImpl");
    platform::Waitable* events[] = {m_stopEvent.getHandle(), m_connectEvent.getHandle()};
    while (m_started) {
        int signalled = platform::waitAny(events, 2, 5000);
        if (signalled == 0)
            m_stopEvent.ResetEvent();
        else if (signalled == 1)
            ProcessConnectEvents();
        else if (signalled == platform::kWaitFailed)
            throw std::runtime_error("events cannot be waited for");
    }
}

void CTDIHandler::ProcessConnectEvents()
{
    _connect_info records[kConnectBatchRecords];
    for (;;) {
        uint32_t bytes = m_device.ReadConnectEvents(records, kConnectBatchBytes);
        uint32_t count = std::min(bytes, kConnectBatchBytes) / kConnectRecordBytes;
        m_table.store(records, count);
        // Logged after the table's lock is released: lookups never wait for the log.
        if (logger().isEnabled() && logger().debug())
            for (uint32_t i = 0; i < count; ++i)
                if (records[i].srcPort != 0)
                    logger().debugExt("AddConnect %X:%d -> %X:%d", records[i].srcIp,
                                      records[i].srcPort, records[i].dstIp, records[i].dstPort);
        // A full buffer may have left records in the driver.
        if (bytes < kConnectBatchBytes || !m_started)
            return;
    }
}
