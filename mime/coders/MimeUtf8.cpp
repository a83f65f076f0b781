/*
 * Converts header values between message form and UTF-8. Decoding unfolds and decodes encoded
 * words first, then converts from the words' charset or, failing that, the declared one. Encoding
 * writes non-ASCII runs as UTF-8 encoded words.
 */
#include "mime/coders/MimeUtf8.h"

#include "charset/CharsetConverter.h"
#include "mime/coders/MimeFieldCoding.h"

namespace {

bool isPlainAscii(const std::string& text)
{
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // A NUL byte also makes the text count as not plain ASCII.
        if (u < 1 || u > 127)
            return false;
    }
    return true;
}

}  // namespace

std::string fromRFC822ToUtf8(const char* fieldName, const std::string& value,
                             const std::string& charset)
{
    if (value.empty())
        return std::string();
    std::string wordCharset;
    std::string text = decodeFieldValue(fieldName ? fieldName : "", value.data(),
                                        static_cast<int>(value.size()), &wordCharset);
    // Text with no words and only ASCII bytes is returned without conversion when a charset is
    // declared.
    if (wordCharset.empty() && !charset.empty() && isPlainAscii(text))
        return text;
    // The words' own charset takes precedence over the declared one.
    return charset::fromStringToString(text, wordCharset.empty() ? charset : wordCharset, "UTF-8");
}

std::string fromUtf8ToRFC822(const char* fieldName, const std::string& value)
{
    if (value.empty())
        return std::string();
    return encodeFieldValue(fieldName ? fieldName : "", value, "UTF-8");
}
