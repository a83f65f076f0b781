/*
 * Implements the port's commands. createBuilder registers each member function under its command
 * name. Every command but startDefenceDriver forwards to the process-wide ProxyCtrl through
 * ProxyCtrlWrapper; startDefenceDriver writes the driver's Start value into the registry file
 * instead. A process-wide event set by inputEnded lets a registry write that is waiting on the
 * writers' lock give up once the port's input is gone, and then the driver client is told the port
 * has closed.
 */
#include "ports/connmon/ErlCtrl.h"

#include <sstream>

#include <boost/make_shared.hpp>

#include "Common/log/Logger.h"
#include "ports/connmon/ConnmonSettings.h"
#include "ports/connmon/ProxyCtrl.h"
#include "ports/connmon/RegSettings.h"
#include "ports/connmon/platform/Event.h"
#include "ports/connmon/platform/RegistryFile.h"

namespace {
using Utils::logger;

// Set once the port's input has ended: a registry write that waits for its lock gives up.
platform::Event& inputEndedEvent()
{
    // Manual reset and initially unset, as EventWrapper passes (manualReset, initialState). Once
    // set it stays set, so any later registry wait gives up at once too.
    static platform::Event ended(true, false);
    return ended;
}

}  // namespace

TdiPortErl::TdiPortErl() { logger().debugExt("Start port tdi"); }

boost::shared_ptr<IBuilder> TdiPortErl::createBuilder()
{
    logger().debugExt("Init Builder");
    // shared_from_this needs this object to be owned by a boost::shared_ptr already; the builder
    // keeps that pointer.
    m_builder = boost::make_shared<Builder<TdiPortErl>>(shared_from_this());
    m_builder->build(&TdiPortErl::start, "start");
    m_builder->build(&TdiPortErl::getOriginalDst, "get_original_dst");
    m_builder->build(&TdiPortErl::stop, "stop");
    m_builder->build(&TdiPortErl::setExclusions, "set_exclusions");
    m_builder->build(&TdiPortErl::allowStopDriver, "allow_stop_driver");
    m_builder->build(&TdiPortErl::startDefenceDriver, "start_defence_driver");
    return m_builder;
}

void TdiPortErl::start(std::string text)
{
    // The number is read and not used.
    unsigned long number = 0;
    std::istringstream(text) >> number;
    // Failure is thrown as a PortException rather than returned, since the command has no result
    // value.
    if (!ProxyCtrlWrapper::instance().start()) {
        logger().debugExt("Proxy server failed to start");
        throw PortException("Proxy server failed to start");
    }
    logger().debugExt("Proxy server started");
    // Sockets need no start-up on this platform.
}

CAddress TdiPortErl::getOriginalDst(CAddress address)
{
    CAddress found = ProxyCtrlWrapper::instance().getRemoteAddress(address);
    logger().debugExt("getOriginalDst-, output address: %s", found.as_str().c_str());
    return found;
}

void TdiPortErl::stop() { ProxyCtrlWrapper::instance().stop(); }

void TdiPortErl::setExclusions(int pid) { ProxyCtrlWrapper::instance().setExclusions(pid); }

std::string TdiPortErl::allowStopDriver()
{
    return ProxyCtrlWrapper::instance().allowStopDriver() ? "ok" : "error";
}

void TdiPortErl::startDefenceDriver()
{
    typedef platform::RegistryFile File;
    const connmon::Settings& s = connmon::settings();
    // The lock wait uses the configured limit and ends when the input-ended event is set, so a
    // command blocked on another writer's lock does not keep the program alive after the port
    // closes.
    platform::RegistryLockWait wait;
    wait.limitMs = s.registryLockMs;
    wait.giveUp = &inputEndedEvent();
    File file(s.registryPath, s.maxRegistryBytes, wait);
    File::Result result = file.setDword(registry::kDriverServiceKey, registry::kStart, 0);
    // Lock failures are logged with the lock file's path, since that is where the other writer or
    // the refusal shows; other failures log only the result text. The command returns nothing
    // either way.
    if (result == File::LockBusy || result == File::LockRefused)
        logger().errorExt("start_defence_driver: %s\\%s not written: %s (%s)",
                          registry::kDriverServiceKey, registry::kStart, File::resultText(result),
                          file.lockPath().c_str());
    else if (result != File::Ok)
        logger().errorExt("start_defence_driver: %s\\%s not written: %s",
                          registry::kDriverServiceKey, registry::kStart, File::resultText(result));
}

void TdiPortErl::inputEnded()
{
    // The event is set before the driver client is told, so a registry wait already in progress
    // ends as well.
    inputEndedEvent().set();
    ProxyCtrl::inputEnded();
}
