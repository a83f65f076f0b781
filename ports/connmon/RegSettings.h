// A read-only view of one registry key under HKEY_LOCAL_MACHINE (platform/RegistryFile.h).
#pragma once

#include <string>

#include "ports/connmon/platform/RegistryFile.h"

class RegSettings {
public:
    static constexpr size_t kValueBytes = 512;

    // A key of the process's registry file (setting `registry`).
    explicit RegSettings(const std::string& key);
    RegSettings(const platform::RegistryFile& file, const std::string& key);

    bool isOpened() const { return m_opened; }
    // The value's text (up to its first NUL, at most 512 bytes); std::logic_error "Can't read
    // registry key: " followed by the name when it cannot be read, is not a text or is longer.
    std::string getString(const std::string& name) const;

private:
    platform::RegistryFile m_file;
    std::string m_key;
    bool m_opened;
};

// The registry's keys and values of the program.
namespace registry {
const char kProductKey[] = "SOFTWARE\\Halvotec\\Brightwall3";
const char kInstallRoot[] = "InstallRoot";
const char kDriverServiceKey[] = "SYSTEM\\CurrentControlSet\\services\\qorvfd";
const char kStart[] = "Start";
}  // namespace registry
