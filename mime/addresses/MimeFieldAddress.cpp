/*
 * Writes an address field out as one complete header line.
 */
#include "mime/addresses/MimeFieldAddress.h"

int CMimeFieldAddressBase::storeLine(const std::string& raw, char* buffer, int size) const
{
    // The 4 is ": " plus CR LF; name "To" with raw "a@b" needs 2+3+4 = 9 bytes.
    size_t total = m_name.size() + raw.size() + 4;
    if (buffer == nullptr || size < 0 || total > static_cast<size_t>(size))
        return 0;
    char* p = buffer;
    std::memcpy(p, m_name.data(), m_name.size());
    p += m_name.size();
    *p++ = ':';
    *p++ = ' ';
    std::memcpy(p, raw.data(), raw.size());
    p += raw.size();
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<int>(total);
}
