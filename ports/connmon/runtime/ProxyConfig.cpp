/*
 * A singleton map from name to text under a critical section. Getters go through find, which
 * copies the text out under the lock, then convert it with the lock released. setInt and setUint32
 * store decimal text, so a number that was set reads back unchanged. Reading "-5" with getUint32
 * gives 0, and reading "5000000000" with getInt gives INT_MAX.
 */
#include "ports/connmon/runtime/ProxyConfig.h"

#include <climits>
#include <cstdlib>

#include <boost/lexical_cast.hpp>

namespace {

// The leading number of the text (strtoll's reading), saturated to [low, high].
long long leadingNumber(const std::string& text, long long low, long long high)
{
    // Base 10 with leading whitespace skipped. Text with no digits reads as 0. Out-of-range text
    // makes strtoll return its own limit, which the clamp below then narrows.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value < low ? low : value > high ? high : value;
}

}  // namespace

ProxyConfig& ProxyConfig::instance()
{
    static ProxyConfig config;
    return config;
}

bool ProxyConfig::find(const std::string& name, std::string& value)
{
    CCriticalSection::Locker hold(m_lock);
    auto found = m_values.find(name);
    if (found == m_values.end())
        return false;
    // Copied while the lock is held, so the caller's string does not depend on later sets.
    value = found->second;
    return true;
}

std::string ProxyConfig::getString(const std::string& name, const std::string& defaultValue)
{
    std::string value;
    return find(name, value) ? value : defaultValue;
}

int ProxyConfig::getInt(const std::string& name, int defaultValue)
{
    std::string value;
    return find(name, value) ? static_cast<int>(leadingNumber(value, INT_MIN, INT_MAX))
                             : defaultValue;
}

uint32_t ProxyConfig::getUint32(const std::string& name, uint32_t defaultValue)
{
    std::string value;
    return find(name, value) ? static_cast<uint32_t>(leadingNumber(value, 0, UINT32_MAX))
                             : defaultValue;
}

void ProxyConfig::setString(const std::string& name, const std::string& value)
{
    CCriticalSection::Locker hold(m_lock);
    // Inserts a new name or overwrites an existing one.
    m_values[name] = value;
}

void ProxyConfig::setInt(const std::string& name, int value)
{
    setString(name, boost::lexical_cast<std::string>(value));
}

void ProxyConfig::setUint32(const std::string& name, uint32_t value)
{
    setString(name, boost::lexical_cast<std::string>(value));
}
