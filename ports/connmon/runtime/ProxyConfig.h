// Carried runtime: none of connmon_port's six commands starts it.
// A process-wide store of named settings held as texts, with typed getters that take a
// default. Names are compared exactly. Numbers are read as far as they go ("12abc" is 12, "abc"
// is 0) and saturate at their type's range.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Common/threads/CriticalSection.h"

class ProxyConfig {
public:
    ProxyConfig() = default;
    // A copy starts empty.
    ProxyConfig(const ProxyConfig&) {}
    ProxyConfig& operator=(const ProxyConfig&) = delete;
    virtual ~ProxyConfig() = default;

    static ProxyConfig& instance();

    std::string getString(const std::string& name, const std::string& defaultValue);
    int getInt(const std::string& name, int defaultValue);
    uint32_t getUint32(const std::string& name, uint32_t defaultValue);
    void setString(const std::string& name, const std::string& value);
    void setInt(const std::string& name, int value);
    void setUint32(const std::string& name, uint32_t value);

private:
    bool find(const std::string& name, std::string& value);

    CCriticalSection m_lock;
    std::map<std::string, std::string> m_values;
};
