/*
 * Binds the connmon settings to rows of a settings table. Each row names a command-line word and
 * its default, gives number rows their range, and holds a setter lambda that writes into a given
 * Settings object. The process-wide Settings is a function-local static, so addProcessSettings
 * binds every row to that one object.
 */
#include "ports/connmon/ConnmonSettings.h"

namespace connmon {
namespace {

// A path or text row: an empty value keeps the default.
std::function<void(const std::string&)> textTarget(std::string& target, std::string defaultValue)
{
    // The lambda holds the target by reference, so the Settings object must outlive the table. The
    // default is copied in, so an empty value such as "registry=" puts the default back.
    return [&target, defaultValue](const std::string& value) {
        target = value.empty() ? defaultValue : value;
    };
}

}  // namespace

Settings& settings()
{
    static Settings process;
    return process;
}

void addSettings(Utils::SettingsTable& table, Settings& target)
{
    // A fresh Settings supplies each row's default, so the defaults match the header's member
    // initializers even when `target` already holds other values.
    const Settings defaults;
    table
        .text("registry", defaults.registryPath,
              textTarget(target.registryPath, defaults.registryPath))
        .text("device", defaults.devicePath, textTarget(target.devicePath, defaults.devicePath))
        .text("notify_event", defaults.notifyEventPath,
              textTarget(target.notifyEventPath, defaults.notifyEventPath))
        .count("device_timeout_ms", 1, 600000, defaults.deviceTimeoutMs,
               [&target](uint64_t v) { target.deviceTimeoutMs = static_cast<uint32_t>(v); })
        .count("connect_ttl_ms", 0, 86400000, defaults.connectTtlMs,
               [&target](uint64_t v) { target.connectTtlMs = static_cast<uint32_t>(v); })
        .text("stop_salt", defaults.stopSalt, textTarget(target.stopSalt, defaults.stopSalt))
        .count("max_registry_bytes", 1, 268435456, defaults.maxRegistryBytes,
               [&target](uint64_t v) { target.maxRegistryBytes = static_cast<size_t>(v); })
        .count("registry_lock_ms", 0, 600000, defaults.registryLockMs,
               [&target](uint64_t v) { target.registryLockMs = static_cast<uint32_t>(v); });
}

void addProcessSettings(Utils::SettingsTable& table) { addSettings(table, settings()); }

}  // namespace connmon
