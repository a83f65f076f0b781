// envelope_drv: the driver entry over EnvelopePortErl. A port's open string carries the
// logger options and the MIME library's limits (drivers/envelope/EnvelopeSettings.h).
#include <string>
#include <vector>

#include "Common/DriverEntry.h"
#include "drivers/envelope/EnvelopePortErl.h"
#include "drivers/envelope/EnvelopeSettings.h"

namespace {

// Built while the library loads, so that the packet parser's tables exist before any port
// opens; never registered with a port.
EnvelopePortErl g_port;

ErlDrvData startEnvelopePort(ErlDrvPort port, char* command) noexcept
{
    std::vector<std::string> rejected;
    try {
        envelope::applySettings(envelope::settingsFromOpenString(command ? command : "", &rejected));
    } catch (...) {
        rejected.clear();
    }
    ErlDrvData data = gateway_driver::start<EnvelopePortErl>(port, command);
    for (const std::string& word : rejected)
        Utils::Logger::instance()->errorExt("setting not read, default kept: %s", word.c_str());
    return data;
}

}  // namespace

extern "C" DRIVER_INIT(envelope_drv)
{
    ErlDrvEntry* entry =
        gateway_driver::entry<EnvelopePortErl>("envelope_drv", "[drv]driverinit - envelope_drv\r\n");
    entry->start = startEnvelopePort;
    return entry;
}
