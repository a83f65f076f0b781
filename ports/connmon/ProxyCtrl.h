// The process-wide objects through which the port commands reach the filter-driver client.
#pragma once

#include <mutex>

#include "ports/connmon/Address.h"
#include "ports/connmon/TdiHandler.h"

class ProxyCtrl {
public:
    static ProxyCtrl& instance();
    virtual ~ProxyCtrl() = default;

    // Creates the timer service and starts the driver client.
    bool start();
    // Stops the timer service and the driver client; a start in flight gives way
    // (CTDIHandler::Stop).
    bool stop();
    // The original destination of the connection from the address's port: up to 11 lookups,
    // 1 ms apart; 0.0.0.0 port 0 when none arrives.
    CAddress getRemoteAddress(const CAddress& address);
    void setExclusions(int pid);
    bool allowStopDriver() { return true; }
    int process() { return 0; }

    CTDIHandler& handler() { return m_handler; }
    // The port has closed: see CTDIHandler::portClosed.
    static void inputEnded() { instance().m_handler.portClosed(); }

private:
    ProxyCtrl() = default;

    // Stops of the timer service take turns; the driver client's start and stop take turns under
    // its own lock.
    std::mutex m_timerStop;
    CTDIHandler m_handler;
};

class ProxyCtrlWrapper {
public:
    static ProxyCtrlWrapper& instance();
    virtual ~ProxyCtrlWrapper() = default;

    bool start() { return ProxyCtrl::instance().start(); }
    CAddress getRemoteAddress(const CAddress& address)
    {
        return ProxyCtrl::instance().getRemoteAddress(address);
    }
    bool stop() { return ProxyCtrl::instance().stop(); }
    void setExclusions(int pid) { ProxyCtrl::instance().setExclusions(pid); }
    bool allowStopDriver() { return ProxyCtrl::instance().allowStopDriver(); }
};
