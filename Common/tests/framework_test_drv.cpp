// A port driver over the test command object, built from the production driver entry.
#include "Common/port/DriverEntry.h"
#include "Common/tests/TestPortErl.h"

GATEWAY_PORT_DRIVER(framework_test_drv, "[drv]driverinit - framework_test_drv\r\n", TestPortErl)
