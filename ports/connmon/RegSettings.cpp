#include "ports/connmon/RegSettings.h"

#include <stdexcept>

#include "ports/connmon/ConnmonSettings.h"

RegSettings::RegSettings(const std::string& key)
    : RegSettings(platform::RegistryFile(connmon::settings().registryPath,
                                         connmon::settings().maxRegistryBytes),
                  key)
{
}

RegSettings::RegSettings(const platform::RegistryFile& file, const std::string& key)
    : m_file(file), m_key(key), m_opened(file.openKey(key) == platform::RegistryFile::Ok)
{
}

std::string RegSettings::getString(const std::string& name) const
{
    platform::RegistryFile::Value value;
    // A number or a longer value is no text of the buffer: read as one, a number's bytes would
    // make a path of a byte or none.
    if (!m_opened ||
        m_file.queryValue(m_key, name, kValueBytes, value) != platform::RegistryFile::Ok ||
        value.type != platform::RegistryFile::Text)
        throw std::logic_error("Can't read registry key: " + name);
    return value.bytes.substr(0, value.bytes.find('\0'));
}
