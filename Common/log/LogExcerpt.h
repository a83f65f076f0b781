// What a log line may show of a message, header or document from traffic: its length and at
// most its first 256 bytes, with the values of credential headers (Authorization,
// Proxy-Authorization, Cookie, Set-Cookie, folded lines included) replaced by "***".
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kLogExcerptBytes = 256;

std::string logExcerpt(const char* data, size_t size);
inline std::string logExcerpt(const std::string& text)
{
    return logExcerpt(text.data(), text.size());
}
