// The character set a document declares near its start ("charset=..." of an HTML meta tag or
// an XML declaration), read as bytes without parsing the markup.
#pragma once

#include <string>

namespace plaintext {

// The last position at which "charset" may begin: 300 for data over 307 bytes (only the first
// 307 bytes are searched), else the size minus 7; negative when the data is too short to hold it.
long long declaredCharsetLimit(size_t size);

// Finds the first "charset" (exact case) that begins within the limit, the first "=" after it
// and, past an optional quote, the value: at most 49 bytes up to a quote, blank, tab, CR, LF,
// ">", "/", ";", NUL or the end. True with the value (which may be empty) when there is a
// "charset" followed by "="; false otherwise.
bool findDeclaredCharset(const std::string& data, std::string& value);

}  // namespace plaintext
