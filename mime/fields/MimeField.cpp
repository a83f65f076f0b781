// The field scan and the plain field kind.
#include "mime/fields/MimeField.h"

#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeFieldCoding.h"

#include <cstring>

namespace {

const char* findLf(const char* from, const char* end)
{
    // Null when the range is empty or holds no LF.
    return from < end
               ? static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)))
               : nullptr;
}

}  // namespace

// Finds one field at the start of the data. A blank line there means the header has ended and
// gives false, as does a field without a final LF. For "Subject: hi\r\n there\r\nX" the name is
// Subject, the value is hi\r\n there with its folding kept, and 21 bytes are consumed.
bool scanMimeField(const char* data, int size, MimeFieldScan& out)
{
    out = MimeFieldScan();
    if (data == nullptr || size <= 0)
        return false;
    const char* end = data + size;
    const char* p = data;
    // Orphan continuation lines carry no field of their own.
    while (p < end && CMimeChar::IsSpace(static_cast<unsigned char>(*p))) {
        if (*p == '\r' || *p == '\n')
            return false;
        const char* lf = findLf(p, end);
        if (lf == nullptr)
            return false;
        p = lf + 1;
    }
    const char* colon = LineFind(p, end, ':');
    // Without a colon the name stays empty and the value starts at the line's first byte.
    if (colon != nullptr) {
        out.name.assign(p, colon);
        p = colon + 1;
    }
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* lf = findLf(p, end);
    if (lf == nullptr)
        return false;
    // A following line that starts with a blank continues the field. An LF at the very end ends
    // it, since nothing after it can be seen.
    while (lf + 1 < end && (lf[1] == '\t' || lf[1] == ' ')) {
        lf = findLf(lf + 1, end);
        if (lf == nullptr)
            return false;
    }
    const char* fieldEnd = lf + 1;
    const char* valueEnd = fieldEnd;
    // Only the final line break is trimmed; interior folding stays in the value.
    while (valueEnd > p && (valueEnd[-1] == '\r' || valueEnd[-1] == '\n'))
        --valueEnd;
    out.valueBegin = p;
    out.valueEnd = valueEnd;
    out.consumed = static_cast<int>(fieldEnd - data);
    return true;
}

bool isToken(unsigned char c) { return CMimeChar::IsToken(c) || c == '.'; }

bool isTokenBoundary(unsigned char c)
{
    // The check for 0 is needed because strchr finds the terminating NUL, which would make byte 0
    // count.
    return isToken(c) || (c != 0 && std::strchr("'()+,-./:=?_", c) != nullptr);
}

void CMimeFieldV1::clear()
{
    m_name.clear();
    m_value.clear();
    m_charset.clear();
}

int CMimeFieldV1::load(const char* data, int size)
{
    clear();
    MimeFieldScan scan;
    bool ok = scanMimeField(data, size, scan);
    // The name is kept even when the scan fails, and 0 is then returned.
    m_name = scan.name;
    if (!ok)
        return 0;
    m_value = decodeFieldValue(m_name, scan.valueBegin,
                               static_cast<int>(scan.valueEnd - scan.valueBegin), &m_charset);
    return scan.consumed;
}

std::string CMimeFieldV1::encodedValue() const
{
    return encodeFieldValue(m_name, m_value, m_charset);
}

int CMimeFieldV1::getLength() const
{
    // The 4 bytes are the colon, the blank and the CRLF.
    return static_cast<int>(m_name.size() + 4 + encodedValue().size());
}

int CMimeFieldV1::store(char* buffer, int size) const
{
    int nameLength = static_cast<int>(m_name.size());
    if (buffer == nullptr || size < nameLength + 4)
        return 0;
    std::memcpy(buffer, m_name.data(), m_name.size());
    buffer[nameLength] = ':';
    buffer[nameLength + 1] = ' ';
    // The value's room leaves the last 2 bytes free for the CRLF written after it.
    int written = encodeFieldValueInto(m_name, m_value, m_charset, buffer + nameLength + 2,
                                       size - nameLength - 4);
    buffer[nameLength + 2 + written] = '\r';
    buffer[nameLength + 3 + written] = '\n';
    return nameLength + 4 + written;
}

std::string CMimeFieldV1::getValueRFC822() const
{
    return unfoldFieldValue(m_name, encodedValue());
}

void CMimeFieldV1::getValue(std::string& out) const
{
    // Takes the part before the first semicolon, with trailing blanks removed: "text/html ;
    // charset=x" gives "text/html".
    size_t semi = m_value.find(';');
    out = m_value.substr(0, semi);
    while (!out.empty() && CMimeChar::IsSpace(static_cast<unsigned char>(out.back())))
        out.pop_back();
}
