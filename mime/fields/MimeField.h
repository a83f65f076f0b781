// Header fields: the abstract interface every kind implements, the field scan that finds where a
// field ends in raw header text, and the plain kind that keeps its value as one text.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

class CMimeField : public boost::enable_shared_from_this<CMimeField> {
public:
    virtual ~CMimeField() = default;
    virtual void setName(const char* name) = 0;
    virtual const char* getName() const = 0;
    virtual void setValue(const char* value) = 0;
    // Null for kinds without a plain value text (the address kinds).
    virtual const char* getValue() const = 0;
    // The value without its parameters.
    virtual void getValue(std::string& out) const = 0;
    virtual void setParameter(const char* name, const char* value) = 0;
    virtual bool getParameter(const char* name, std::string& value) const = 0;
    virtual void setCharset(const char* charset) = 0;
    virtual const std::string& getCharset() const = 0;
    // The value as it would be written, unfolded.
    virtual std::string getValueRFC822() const = 0;
    virtual void clear() = 0;
    virtual int getLength() const = 0;
    // Bytes written, 0 when the field does not fit.
    virtual int store(char* buffer, int size) const = 0;
    // Bytes consumed through the line break that ends the field, 0 on failure.
    virtual int load(const char* data, int size) = 0;
    virtual bool getParameterEx(const char* name, std::string& value,
                                std::string& charset) const = 0;
    virtual std::map<std::string, std::string> getParams() const = 0;
};

// Where one field stands in raw header text. Reads nothing outside [data, data + size).
struct MimeFieldScan {
    std::string name;
    const char* valueBegin = nullptr;
    const char* valueEnd = nullptr;  // trailing CR and LF bytes excluded; folds kept
    int consumed = 0;
};
bool scanMimeField(const char* data, int size, MimeFieldScan& out);

// Token predicates for parameter values: a boundary may hold the characters RFC 2046 allows.
bool isToken(unsigned char c);
bool isTokenBoundary(unsigned char c);
typedef bool (*TokenCtrl)(unsigned char);

class CMimeFieldV1 : public CMimeField {
public:
    void setName(const char* name) override { m_name = name ? name : ""; }
    const char* getName() const override { return m_name.c_str(); }
    void setValue(const char* value) override { m_value = value ? value : ""; }
    const char* getValue() const override { return m_value.c_str(); }
    void getValue(std::string& out) const override;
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

    // The text after the first ';', trimmed; empty when there is none.
    virtual std::string getParameters() const;

    // 0 not found, 1 found as name=, 2 found as name* (an RFC 2231 form). Searches from `pos`;
    // on success `pos` and `len` give the value's place in the value text, quotes included.
    int findParameter(const char* name, int& pos, int& len) const;
    static TokenCtrl getTokenCtrl(const char* name);

    static CMimeField* createInstance() { return new CMimeFieldV1; }

private:
    std::string encodedValue() const;

    std::string m_name;
    std::string m_value;
    std::string m_charset;
};
