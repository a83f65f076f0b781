// Case mapping of UTF-8 text through ICU, under ICU's default locale.
#include <unicode/unistr.h>

#include "charset/CharsetConverter.h"

namespace charset {

namespace {

// Read up to the first zero byte; bytes that are not UTF-8 become ICU's substitution character.
icu::UnicodeString fromUtf8(const std::string& utf8)
{
    return icu::UnicodeString(utf8.c_str(), "UTF-8");
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string toLowerUtf8(const std::string& utf8) { return toUtf8(fromUtf8(utf8).toLower()); }

std::string toUpperUtf8(const std::string& utf8) { return toUtf8(fromUtf8(utf8).toUpper()); }

void wtoLowerUtf8(std::u16string& out, const std::string& utf8)
{
    icu::UnicodeString lower = fromUtf8(utf8);
    lower.toLower();
    out.append(reinterpret_cast<const char16_t*>(lower.getBuffer()),
               static_cast<std::size_t>(lower.length()));
}

}  // namespace charset
