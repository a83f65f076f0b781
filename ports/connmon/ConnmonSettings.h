// The settings of connmon_port, "name=value" words of its command line beside the logger's
// options (a word that does not parse keeps the default):
//   registry=<path>           the registry file (default /etc/gateway/registry)
//   device=<path>             the filter driver's socket (default /run/gateway/HalvotecBW)
//   notify_event=<path>       where the connect-notify socket is bound
//                             (default /run/gateway/BWConnectNotifyEvent)
//   device_timeout_ms=<n>     longest wait for one device reply (default 2000, 1 to 600000)
//   connect_ttl_ms=<n>        a connect record older than this is absent (default 60000; 0: no
//                             limit; at most 86400000)
//   stop_salt=<text>          the salt of the stop-password digest (default "Vesko")
//   max_registry_bytes=<n>    largest registry file read (default 1048576, 1 to 268435456)
//   registry_lock_ms=<n>      longest wait for the registry's writers' lock that another
//                             writer holds (default 2000, 0 to 600000)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Settings.h"
#include "ports/connmon/platform/RegistryLock.h"

namespace connmon {

struct Settings {
    std::string registryPath = "/etc/gateway/registry";
    std::string devicePath = "/run/gateway/HalvotecBW";
    std::string notifyEventPath = "/run/gateway/BWConnectNotifyEvent";
    uint32_t deviceTimeoutMs = 2000;
    uint32_t connectTtlMs = 60000;
    std::string stopSalt = "Vesko";
    size_t maxRegistryBytes = 1048576;
    uint32_t registryLockMs = platform::RegistryLockWait::kDefaultLimitMs;
};

// The process's settings: read once at start, before any thread of the program runs.
Settings& settings();

// Adds the rows; reading the table sets them in `target`, which must outlive the table.
void addSettings(Utils::SettingsTable& table, Settings& target);
// The rows over the process's settings (the settings hook of the port program).
void addProcessSettings(Utils::SettingsTable& table);

}  // namespace connmon
