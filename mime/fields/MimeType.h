// A Content-Type value split into main type, subtype and charset.
#pragma once

#include <string>

class MimeContentType {
public:
    // Selects the multipart subtype of a generated boundary: 1 alternative, 2 report, else mixed.
    enum Type { Mixed = 0, Alternative = 1, Report = 2 };

    explicit MimeContentType(const std::string& value);

    const std::string& type() const { return m_type; }
    const std::string& subType() const { return m_subType; }
    const std::string& charset() const { return m_charset; }

    bool isText() const;
    bool isHtml() const;
    bool isPlain() const;
    bool isCalendar() const;
    bool isMultipart() const;
    bool isAlternative() const;
    bool isRelated() const;
    bool isMixed() const;
    bool isReport() const;

    std::string toString() const;

private:
    bool subTypeIs(const char* name) const;

    std::string m_type;
    std::string m_subType;
    std::string m_charset;
};
