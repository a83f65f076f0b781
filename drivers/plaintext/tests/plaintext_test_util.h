// Readable wide text in the tests: UTF-8 literals in, UTF-8 out.
#pragma once

#include <string>

#include "charset/CharsetConverter.h"

namespace plaintext_test {

// UTF-16 of UTF-8 text; U+0000 is kept (the converters' own decoder would end there).
inline std::u16string u16(const std::string& utf8)
{
    std::u16string out;
    size_t begin = 0;
    for (;;) {
        size_t zero = utf8.find('\0', begin);
        out += charset::toWString(utf8.substr(begin, zero - begin), "UTF-8");
        if (zero == std::string::npos)
            return out;
        out += char16_t(0);
        begin = zero + 1;
    }
}

inline std::string u8(const std::u16string& wide)
{
    std::string out;
    size_t begin = 0;
    for (;;) {
        size_t zero = wide.find(char16_t(0), begin);
        out += charset::toString(wide.substr(begin, zero - begin), "UTF-8");
        if (zero == std::u16string::npos)
            return out;
        out += '\0';
        begin = zero + 1;
    }
}

}  // namespace plaintext_test
