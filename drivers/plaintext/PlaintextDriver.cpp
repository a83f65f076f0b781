// plaintext_drv: the driver entry over PlaintextInterface. A port's open string carries the
// logger options, the RTF depth limit and the text bound of a reply
// (drivers/plaintext/PlaintextSettings.h).
#include "Common/port/DriverEntry.h"
#include "drivers/plaintext/PlaintextInterface.h"
#include "drivers/plaintext/PlaintextSettings.h"

GATEWAY_PORT_DRIVER_CONFIGURED(plaintext_drv, "[drv]driverinit - Plaintext\r\n", PlaintextInterface,
                               plaintext::addSettings)
