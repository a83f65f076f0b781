// ASCII-only case mapping: only 'A'-'Z' and 'a'-'z' change, whatever the locale (a Turkish or
// other locale's rules would change how header names and other protocol words compare).
#pragma once

#include <string>

namespace Utils {

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline std::string asciiToLower(std::string text)
{
    for (char& c : text)
        c = asciiLower(c);
    return text;
}

inline std::string asciiToUpper(std::string text)
{
    for (char& c : text)
        c = asciiUpper(c);
    return text;
}

}  // namespace Utils
