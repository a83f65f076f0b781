/*
 * Holds two process-wide singletons: ProxyCtrl, which owns the filter-driver client and starts and
 * stops the timer service, and ProxyCtrlWrapper, whose methods forward to it. A lookup of an
 * original destination asks the driver client several times for the source port, since the connect
 * record may arrive shortly after the question.
 */
#include "ports/connmon/ProxyCtrl.h"

#include "Common/log/Logger.h"
#include "ports/connmon/fwtimer.h"
#include "ports/connmon/platform/Clock.h"

namespace {
using Utils::logger;
// With a 1 ms sleep between tries, a lookup that finds nothing sleeps 10 times, about 10 ms in
// all.
const int kLookups = 11;
}  // namespace

ProxyCtrl& ProxyCtrl::instance()
{
    static ProxyCtrl control;
    return control;
}

ProxyCtrlWrapper& ProxyCtrlWrapper::instance()
{
    static ProxyCtrlWrapper wrapper;
    return wrapper;
}

bool ProxyCtrl::start()
{
    logger().debugExt("Init timer service");
    // Called only so that the timer service exists before the driver client starts.
    CTimerManager::Instance();
    logger().debugExt("Start TDI driver");
    if (!m_handler.Start()) {
        logger().debugExt("m_handler.Start fail");
        return false;
    }
    logger().debugExt("Start Proxy server");
    logger().debugExt("Start messaging thread");
    return true;
}

bool ProxyCtrl::stop()
{
    {
        // The lock makes concurrent stops take turns on the timer manager's Stop; the driver
        // client's Stop runs outside it.
        std::lock_guard<std::mutex> hold(m_timerStop);
        logger().debugExt("Stopping Timer server");
        CTimerManager::Instance()->Stop();
    }
    logger().debugExt("Stopping TDI driver");
    m_handler.Stop();
    return true;
}

CAddress ProxyCtrl::getRemoteAddress(const CAddress& address)
{
    logger().debugExt("ProxyCtrl::getRemoteAddress+: trying addr: %s", address.as_str().c_str());
    std::string ip;
    unsigned short port = 0;
    unsigned long pid = 0;
    // A port that did not fit 16 bits names no connection: the record of its low bits is
    // another connection's.
    if (!address.portInRange())
        logger().debugExt("ProxyCtrl::getRemoteAddress: port out of range, no connection");
    for (int lookup = 1; address.portInRange() && lookup <= kLookups; ++lookup) {
        if (m_handler.GetConnectInfo(address.port(), ip, port, pid))
            break;
        // There is no sleep after the last try, so a failed lookup returns right after the 11th
        // attempt.
        if (lookup < kLookups)
            platform::sleepMs(1);
    }
    // Unless a lookup filled them, ip and port still hold the empty text and 0 they started with.
    CAddress found(ip, port, CAddress::PortFromArgument);
    logger().debugExt("ProxyCtrl::getRemoteAddress-: found addr: %s", found.as_str().c_str());
    return found;
}

void ProxyCtrl::setExclusions(int pid)
{
    if (pid < 0) {
        logger().errorExt(
            "ProxyCtrl::setExclusions: %d is no process id; nothing sent to the driver", pid);
        return;
    }
    // Negative ids are turned away above, so this cast to unsigned never wraps.
    m_handler.setExcludeProcess(static_cast<unsigned>(pid));
}
