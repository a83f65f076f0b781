// Header fields whose values are mail addresses, held parsed instead of as text.
#pragma once

#include "mime/addresses/rfc5322.h"
#include "mime/fields/MimeField.h"

#include <cstring>

class CMimeFieldAddressBase : public CMimeField {
public:
    void setName(const char* name) override { m_name = name ? name : ""; }
    const char* getName() const override { return m_name.c_str(); }
    const char* getValue() const override { return nullptr; }
    void getValue(std::string&) const override {}
    void setParameter(const char*, const char*) override {}
    bool getParameter(const char*, std::string&) const override { return false; }
    void setCharset(const char* charset) override { m_charset = charset ? charset : ""; }
    const std::string& getCharset() const override { return m_charset; }
    void clear() override
    {
        m_name.clear();
        m_charset.clear();
    }
    bool getParameterEx(const char*, std::string&, std::string&) const override { return false; }
    std::map<std::string, std::string> getParams() const override { return {}; }

protected:
    // Name, ": ", the raw address text and CR LF, all or nothing: a cut address would change
    // who the message is for.
    int storeLine(const std::string& raw, char* buffer, int size) const;

    std::string m_charset;
    std::string m_name;
};

namespace rfc5322 {

template <class T>
class TMimeFieldRFC5322 : public CMimeFieldAddressBase {
public:
    static CMimeField* createInstance() { return new TMimeFieldRFC5322<T>; }

    T& get() { return m_value; }
    const T& get() const { return m_value; }
    void set(const T& value) { m_value = value; }

    // The text is parsed exactly as a loaded value is.
    void setValue(const char* value) override { m_value = std::string(value ? value : ""); }
    void getValue(std::string& out) const override { out = m_value.getRawString(); }
    std::string getValueRFC822() const override { return m_value.getRawString(); }
    void clear() override
    {
        CMimeFieldAddressBase::clear();
        m_value = T();
    }
    int getLength() const override
    {
        return static_cast<int>(m_name.size() + m_value.getRawString().size() + 4);
    }
    int store(char* buffer, int size) const override
    {
        return storeLine(m_value.getRawString(), buffer, size);
    }

    // The scan's count also when the address did not parse: the line is consumed either way.
    int load(const char* data, int size) override
    {
        clear();
        MimeFieldScan scan;
        bool ok = scanMimeField(data, size, scan);
        m_name = scan.name;
        if (!ok)
            return 0;
        m_value = std::string(scan.valueBegin, scan.valueEnd);
        return scan.consumed;
    }

private:
    T m_value;
};

}  // namespace rfc5322
