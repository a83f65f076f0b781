// envelope_drv: the driver entry over EnvelopePortErl. A port's open string carries the
// logger options and the MIME library's limits (drivers/envelope/EnvelopeSettings.h).
#include <string>
#include <vector>

#include "Common/port/DriverEntry.h"
#include "drivers/envelope/EnvelopePortErl.h"
#include "drivers/envelope/EnvelopeSettings.h"

namespace {

// Built while the library loads, so that the packet parser's tables exist before any port
// opens; never registered with a port.
EnvelopePortErl g_port;

void configureEnvelope(const char* options) noexcept
{
    std::vector<std::string> rejected;
    try {
        envelope::applySettings(envelope::settingsFromOpenString(options, &rejected));
        for (const std::string& word : rejected)
            Utils::Logger::instance()->errorExt("setting not read, default kept: %s", word.c_str());
    } catch (...) {
    }
}

}  // namespace

GATEWAY_PORT_DRIVER_CONFIGURED(envelope_drv, "[drv]driverinit - envelope_drv\r\n", EnvelopePortErl,
                               configureEnvelope)
