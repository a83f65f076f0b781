/*
 * Drops NUL units from wide text and builds a log excerpt: the full length in units, then at most
 * kLogExcerptBytes bytes of UTF-8.
 */
#include "drivers/plaintext/WideText.h"

#include <algorithm>

#include "Common/log/LogExcerpt.h"
#include "charset/CharsetConverter.h"

namespace plaintext {

void dropNul(std::u16string& text)
{
    text.erase(std::remove(text.begin(), text.end(), char16_t(0)), text.end());
}

std::string wideLogExcerpt(const std::u16string& text)
{
    // A character never takes fewer UTF-8 bytes than UTF-16 units, so this many units can fill the
    // byte cap.
    std::u16string head = text.substr(0, kLogExcerptBytes);
    dropNul(head);
    std::string utf8 = charset::toString(head, "UTF-8");
    utf8.resize(std::min(utf8.size(), kLogExcerptBytes));
    return "(" + std::to_string(text.size()) + " units) " + utf8;
}

}  // namespace plaintext
