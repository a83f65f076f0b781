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
// (logger options "log=on", "path=", "level="). A driver with settings of its own lists them
// with GATEWAY_PORT_DRIVER_CONFIGURED, whose fourth argument is a
// `void settings(Utils::SettingsTable&)` that adds its rows (Common/Settings.h); the words
// after the driver name are read with those rows and the logger's options, and each word
// neither takes is logged. Every request runs as a job on the runtime's
// asynchronous threads; its reply frame is kept in the job and sent from ready_async, on a
// thread that may call driver_output. Jobs share ownership of their port's root, so a port
// closed with jobs in flight is released when its last job ends. No exception ever leaves a
// callback: that would take the whole node down.
#pragma once

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <erl_driver.h>

#include "Common/ErlUtils.h"
#include "Common/Settings.h"
#include "Common/log/Logger.h"
#include "Common/port/EtermMain.h"
#include "Common/port/StreamThread.h"

namespace gateway_driver {

// What one open port owns; shared by the port and its jobs in flight.
struct PortState {
    CEtermMain root;
    std::unique_ptr<IEterm> commands;
};

struct DriverData {
    ErlDrvPort drv_port;
    std::shared_ptr<PortState> state;
};

struct AsyncData {
    std::shared_ptr<PortState> state;
    std::vector<unsigned char> request;
    std::vector<unsigned char> reply;
};

inline void runJob(void* data) noexcept
{
    AsyncData* job = static_cast<AsyncData*>(data);
    try {
        StreamThread::runDriverRequest(job->state->root.m_manager, std::move(job->request),
                                       job->reply);
    } catch (...) {
        job->reply.clear();
        Utils::Logger::instance()->errorExt("request dropped unanswered: its task failed");
    }
}

// Called by the runtime instead of ready_async when the port is gone: nothing is sent.
inline void freeJob(void* data) noexcept { delete static_cast<AsyncData*>(data); }

inline void readyAsync(ErlDrvData drvData, ErlDrvThreadData data) noexcept
{
    std::unique_ptr<AsyncData> job(reinterpret_cast<AsyncData*>(data));
    DriverData* port = reinterpret_cast<DriverData*>(drvData);
    if (port && job && !job->reply.empty())
        driver_output(port->drv_port, reinterpret_cast<char*>(job->reply.data()),
                      job->reply.size());
}

inline void output(ErlDrvData drvData, char* buffer, ErlDrvSizeT length) noexcept
{
    // An empty output carries no caller that could be answered.
    if (length == 0)
        return;
    DriverData* port = reinterpret_cast<DriverData*>(drvData);
    AsyncData* job = nullptr;
    try {
        job = new AsyncData{port->state, std::vector<unsigned char>(buffer, buffer + length), {}};
    } catch (...) {
        Utils::Logger::instance()->errorExt("request of %zu bytes dropped: out of memory",
                                            static_cast<size_t>(length));
        return;
    }
    if (driver_async(port->drv_port, nullptr, runJob, job, freeJob) < 0)
        delete job;
}

inline void stop(ErlDrvData drvData) noexcept { delete reinterpret_cast<DriverData*>(drvData); }

typedef void (*SettingsHook)(Utils::SettingsTable& table);

inline void noSettings(Utils::SettingsTable&) {}

template <SettingsHook settings>
void configure(const char* openString)
{
    Utils::SettingsTable table;
    settings(table);
    Utils::Logger::instance()->configure(table, Utils::driverOptionWords(openString));
}

template <class Command, SettingsHook settings = noSettings>
ErlDrvData start(ErlDrvPort port, char* command) noexcept
{
    try {
        configure<settings>(command);
        auto state = std::make_shared<PortState>();
        state->root.init(CEtermMain::mode_Driver, 1);
        state->commands.reset(createEtermClassPtr<Command>(state->root.m_manager));
        return reinterpret_cast<ErlDrvData>(new DriverData{port, state});
    } catch (const std::exception& e) {
        Utils::Logger::instance()->errorExt("port not started: %s", e.what());
    } catch (...) {
        Utils::Logger::instance()->errorExt("port not started");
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
        e.output = output;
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
