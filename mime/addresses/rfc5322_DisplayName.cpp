// Display names: setting, encoding back into header text.
#include "mime/addresses/rfc5322_DisplayName.h"

#include "mime/addresses/rfc5322_chars.h"
#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeCode.h"

#include <algorithm>

namespace rfc5322 {
namespace {

// Charset of a display name that is written back without a charset of its own.
const char* const kFallbackCharset = "UTF-8";

bool hasNonAscii(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return CMimeChar::IsNonAscii(static_cast<unsigned char>(c)); });
}

// Plain ASCII that a phrase can carry as it is: atoms and blanks.
bool isPlainPhrase(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAtext(static_cast<unsigned char>(c)) || isWsp(static_cast<unsigned char>(c));
    });
}

// A quoted-string holding `text`: '"' and '\' escaped, line breaks and other controls left out
// so that the name can never end the header line it stands in.
std::string asQuotedString(const std::string& text)
{
    std::string out(1, DQUOTE);
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (isCtl(u) && u != '\t')
            continue;
        if (c == DQUOTE || c == '\\')
            out += '\\';
        out += c;
    }
    out += DQUOTE;
    return out;
}

}  // namespace

DisplayName::DisplayName(const std::string& text) { addRawPart(text, true); }

DisplayName::DisplayName(const std::string& text, const std::string& charset)
    : m_mailCharset(charset)
{
    set(text, charset);
}

void DisplayName::set(const std::string& text, const std::string& charset)
{
    m_text = text;
    m_parts.assign(1, Part(text, charset));
    m_rawString = encode(text, charset);
}

bool DisplayName::setRawString(const std::string& text)
{
    m_rawString = trimmed(text);
    decode();
    return true;
}

void DisplayName::addRawPart(const std::string& text, bool decodeNow)
{
    if (!m_rawString.empty())
        m_rawString += ' ';
    m_rawString += text;
    if (decodeNow)
        decode();
}

void DisplayName::addPart(const std::string& text, const std::string& charset, bool encodeNow)
{
    m_parts.emplace_back(text, charset);
    if (encodeNow)
        encode();
}

void DisplayName::clear()
{
    m_text.clear();
    m_rawString.clear();
    m_parts.clear();
    m_mailCharset.clear();
}

bool DisplayName::is_coded(const std::string& text)
{
    return text.size() >= 8 && text.compare(0, 2, "=?") == 0 &&
           text.compare(text.size() - 2, 2, "?=") == 0;
}

std::string DisplayName::encode(const std::string& text, const std::string& charset) const
{
    if (charset.empty() && !hasNonAscii(text))
        return isPlainPhrase(text) ? text : asQuotedString(text);
    std::string used = charset.empty() ? m_mailCharset : charset;
    if (used.empty())
        used = kFallbackCharset;
    return "=?" + used + "?B?" + CMimeCodeBase64::EncodeString(text) + "?=";
}

bool DisplayName::encode()
{
    m_rawString.clear();
    bool previousCoded = false;
    for (const Part& part : m_parts) {
        std::string piece = encode(part.text, part.charset);
        bool coded = is_coded(piece);
        if (coded && previousCoded)
            m_rawString += ' ';
        m_rawString += piece;
        previousCoded = coded;
    }
    return true;
}

}  // namespace rfc5322
