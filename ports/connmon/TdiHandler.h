// The user-mode side of the filter driver: opens the device, tells the driver to start and
// stop and which process to leave alone, and runs the NAT thread, which drains the driver's
// connect records into the connect table whenever the connect-notify event is signalled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ports/connmon/ConnectTable.h"
#include "ports/connmon/EventWrapper.h"
#include "ports/connmon/TdiDevice.h"
#include "ports/connmon/platform/OsThread.h"

class CTDIHandler {
public:
    struct Options {
        std::string devicePath;
        std::string notifyEventPath;
        uint32_t deviceTimeoutMs;
        uint32_t connectTtlMs;
    };
    // How long Stop() takes at most, whatever the device's time-out: the wait for a start in
    // flight, the driver's stop call and the wait for the NAT thread share it; past it the
    // device's connection is shut down, which fails a device call in flight at once.
    static constexpr uint32_t kStopWaitMs = 2000;

    // The options of the process's settings.
    CTDIHandler();
    explicit CTDIHandler(const Options& options);
    ~CTDIHandler();
    CTDIHandler(const CTDIHandler&) = delete;
    CTDIHandler& operator=(const CTDIHandler&) = delete;

    // Opens the device, binds the connect-notify event, starts the NAT thread and the driver.
    // True when running (also when it was already); false, with the device closed, on failure.
    bool Start();
    // Stops the driver and the NAT thread and closes the device; nothing when not running. A
    // start in flight gives way: its connect fails at once, and a call it still waits on when
    // the stop's time runs out fails then.
    void Stop();
    // The port has closed: the client stops as Stop() does (a driver that answers gets both stop
    // calls), and no later start connects, so that the running requests end and the program
    // ends with its port.
    void portClosed();
    // Device calls in flight fail now, and every later one and every open at once.
    void abandonDevice() { m_device.abandon(); }
    // Takes the record of a source port out of the table.
    bool GetConnectInfo(unsigned short port, std::string& address, unsigned short& dstPort,
                        unsigned long& pid);
    void setExcludeProcess(unsigned pid);
    bool isStarted() const { return m_started; }

    static unsigned ThreadProc(void* handler);
    void ThreadNAT();
    void ThreadNATImpl();
    void ProcessConnectEvents();

private:
    // Ends the NAT thread; its device call is cut at `deadline`.
    void endThread(uint64_t deadline);

    std::atomic<bool> m_started{false};
    std::unique_ptr<platform::OsThread> m_thread;
    TdiDevice m_device;
    std::string m_notifyEventPath;
    EventWrapper m_stopEvent;
    EventWrapper m_threadEnded;
    EventWrapper m_connectEvent;
    ConnectTable m_table;
    std::mutex m_startStop;
};
