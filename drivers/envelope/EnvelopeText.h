// Small helpers shared by the command files.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

namespace envelope {

// prefix + text as the "%s" format gives it: the text ends at its first NUL byte.
inline std::string formatted(const char* prefix, const std::string& text)
{
    return prefix + std::string(text.c_str(), std::strlen(text.c_str()));
}

// The MIME library counts in int; longer inputs are cut to what it can take.
inline int clampedLength(size_t size)
{
    return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}
inline bool fitsInt(unsigned long long size)
{
    return size <= static_cast<unsigned long long>(INT_MAX);
}

}  // namespace envelope
