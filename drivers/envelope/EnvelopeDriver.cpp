// envelope_drv: the driver entry over EnvelopePortErl. A port's open string carries the
// logger options and the MIME library's limits (drivers/envelope/EnvelopeSettings.h).
#include "Common/port/DriverEntry.h"
#include "drivers/envelope/EnvelopePortErl.h"
#include "drivers/envelope/EnvelopeSettings.h"

namespace {

// Built while the library loads, so that the packet parser's tables exist before any port
// opens; never registered with a port.
EnvelopePortErl g_port;

}  // namespace

GATEWAY_PORT_DRIVER_CONFIGURED(envelope_drv, "[drv]driverinit - envelope_drv\r\n", EnvelopePortErl,
                               envelope::addSettings)
