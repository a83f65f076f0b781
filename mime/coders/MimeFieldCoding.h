// Decoding and encoding of one header value through the field coder registered for its name.
#pragma once

#include <string>

// Encoded words decoded, folds undone; `charset` receives the encoded words' character set.
std::string decodeFieldValue(const std::string& fieldName, const char* raw, int length,
                             std::string* charset = nullptr, const std::string& givenCharset = "");
// Non-ASCII runs as encoded words in `charset`, long lines folded.
std::string encodeFieldValue(const std::string& fieldName, const std::string& value,
                             const std::string& charset);
// As encodeFieldValue, but written into at most `room` bytes; returns the count written.
int encodeFieldValueInto(const std::string& fieldName, const std::string& value,
                         const std::string& charset, char* out, int room);
// Every CR LF with the white space after it becomes one space.
std::string unfoldFieldValue(const std::string& fieldName, const std::string& text);
