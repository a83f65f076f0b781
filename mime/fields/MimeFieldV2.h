// Structured fields (Content-Type, Content-Disposition): a bare value and named parameters, each
// a token, quoted string (possibly holding encoded words) or RFC 2231 extended value.
#pragma once

#include "mime/fields/MimeField.h"
#include "mime/fields/rfc2231.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

class CMimeParameter {
public:
    explicit CMimeParameter(const boost::shared_ptr<CMimeField>& field);
    CMimeParameter(const boost::shared_ptr<CMimeField>& field,
                   const std::pair<const std::string, rfc2231::ParameterData>& entry);

    void set(const std::string& name, const std::string& value, const std::string& charset,
             int kind, char letter = 0);
    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    void setValue(const std::string& value) { m_value = value; }
    const std::string& getValue() const { return m_value; }
    void setCharset(const std::string& charset) { m_charset = charset; }
    const std::string& getCharset() const { return m_charset; }
    void setEncodeInfo(int kind, char = 0) { m_encodeKind = kind; }
    int getEncodeKind() const { return m_encodeKind; }

    void decode(const std::pair<const std::string, rfc2231::ParameterData>& entry);
    // The text that follows the value in a header: ";\r\n\t" name=... ; empty for kinds that
    // write nothing.
    std::string store() const;
    int getLength() const { return static_cast<int>(store().size()); }

private:
    std::string fieldName() const;
    std::string storeQuoted(const std::string& value) const;
    std::string storeContinuation() const;

    // Non-owning: the field owns its parameters.
    boost::weak_ptr<CMimeField> m_field;
    int m_encodeKind = 0;
    std::string m_charset;
    std::string m_name;
    std::string m_value;
};

// Letters, digits and , . / : [ ] { } pass unescaped in an RFC 2231 piece.
bool IsPrintableEx(char c);

class CMimeFieldV2 : public CMimeField {
public:
    typedef std::map<std::string, boost::shared_ptr<CMimeParameter>> ParameterMap;

    void setName(const char* name) override { m_name = name ? name : ""; }
    const char* getName() const override { return m_name.c_str(); }
    void setValue(const char* value) override { m_value = value ? value : ""; }
    const char* getValue() const override { return m_value.c_str(); }
    void getValue(std::string& out) const override { out = m_value; }
    void setParameter(const char* name, const char* value) override;
    bool getParameter(const char* name, std::string& value) const override;
    void setCharset(const char* charset) override { m_charset = charset ? charset : ""; }
    const std::string& getCharset() const override { return m_charset; }
    std::string getValueRFC822() const override;
    void clear() override;
    int getLength() const override;
    int store(char* buffer, int size) const override;
    int load(const char* data, int size) override;
    bool getParameterEx(const char* name, std::string& value, std::string& charset) const override;
    std::map<std::string, std::string> getParams() const override;

    const ParameterMap& parameters() const { return m_params; }

    static CMimeField* createInstance() { return new CMimeFieldV2; }

private:
    // Exact name first, else the first name equal under ASCII case folding.
    const CMimeParameter* findParameter(const char* name) const;
    std::string storedParameters() const;

    int m_encodeKind = 3;
    std::string m_name;
    std::string m_value;
    std::string m_charset;
    ParameterMap m_params;
};
