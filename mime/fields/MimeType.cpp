/*
 * Splits a Content-Type value into main type, subtype and charset once, at construction. The
 * predicates then compare those parts ignoring ASCII case, and toString rebuilds the value from
 * them.
 */
#include "mime/fields/MimeType.h"

#include "mime/MimeUtils.h"
#include "mime/fields/MimeField.h"

#include <cstring>

// The charset is read before any checks. Exactly empty or "unknown/unknown" becomes text/plain,
// and no '/' gives subtype unknown. Otherwise the subtype stops at white space, ':' or ';':
// "text/html; charset=x" gives html.
MimeContentType::MimeContentType(const std::string& value)
{
    CMimeFieldV1 scratch;
    scratch.setValue(value.c_str());
    scratch.getParameter("charset", m_charset);
    if (value.empty() || value == "unknown/unknown") {
        m_type = "text";
        m_subType = "plain";
        return;
    }
    size_t slash = value.find('/');
    if (slash == std::string::npos) {
        m_type = value;
        m_subType = "unknown";
        return;
    }
    m_type = value.substr(0, slash);
    size_t end = slash + 1;
    while (end < value.size() && std::strchr("\t\n\r :;", value[end]) == nullptr &&
           value[end] != '\0')
        ++end;
    m_subType = value.substr(slash + 1, end - slash - 1);
}

bool MimeContentType::subTypeIs(const char* name) const
{
    return mime::asciiEqualNoCase(m_subType, name);
}
bool MimeContentType::isText() const { return mime::asciiEqualNoCase(m_type, "text"); }
bool MimeContentType::isHtml() const { return isText() && subTypeIs("html"); }
// delivery-status counts as plain text.
bool MimeContentType::isPlain() const
{
    return isText() && (subTypeIs("plain") || subTypeIs("delivery-status"));
}
bool MimeContentType::isCalendar() const { return isText() && subTypeIs("calendar"); }
bool MimeContentType::isMultipart() const { return mime::asciiEqualNoCase(m_type, "multipart"); }
bool MimeContentType::isAlternative() const { return isMultipart() && subTypeIs("alternative"); }
bool MimeContentType::isRelated() const { return isMultipart() && subTypeIs("related"); }
bool MimeContentType::isMixed() const { return isMultipart() && subTypeIs("mixed"); }
bool MimeContentType::isReport() const { return isMultipart() && subTypeIs("report"); }

std::string MimeContentType::toString() const
{
    // A non-empty charset is written quoted. Type and subtype come out as stored, with no case
    // change.
    std::string out = m_type + "/" + m_subType;
    if (!m_charset.empty())
        out += "; charset=\"" + m_charset + "\"";
    return out;
}
