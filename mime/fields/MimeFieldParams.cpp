// Parameters of the plain field kind, found by scanning the value text.
#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"
#include "mime/fields/MimeField.h"

#include <cstring>
#include <vector>

namespace {

bool isSpaceByte(char c) { return CMimeChar::IsSpace(static_cast<unsigned char>(c)); }

// Splits on every separator and keeps empty pieces: "a;;b" gives "a", "", "b", and text without a
// separator gives one piece, so the result is never empty.
std::vector<std::string> splitAll(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// %XX escapes of an extended value; an escape that is not hexadecimal stays as written.
std::string percentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && mime::hexDigitValue(text[i + 1]) >= 0 &&
            mime::hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(mime::hexDigitValue(text[i + 1]) * 16 +
                                     mime::hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A found value without its quotes; escapes undone only inside a quoted string.
std::string unquote(const std::string& found)
{
    // A value that does not start with a quote is a token and comes back unchanged; a missing
    // closing quote is tolerated.
    if (found.empty() || found[0] != '"')
        return found;
    std::string inner = found.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.pop_back();
    return unsafeString(inner.data(), inner.data() + inner.size(), '\\');
}

// A quoted string that cannot break out of its quotes or its line.
std::string quoteValue(const char* value)
{
    std::string v = value ? value : "";
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v;
    // Quotes and backslashes get a backslash, and controls other than HT become spaces, so a value
    // a"b is written with its inner quote escaped inside new outer quotes.
    std::string out = "\"";
    for (char c : v) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += '\\';
        out += (u < 0x20 && c != '\t') || u == 0x7f ? ' ' : c;
    }
    return out + "\"";
}

}  // namespace

TokenCtrl CMimeFieldV1::getTokenCtrl(const char* name)
{
    return name && mime::asciiEqualNoCase(name, "boundary") ? isTokenBoundary : isToken;
}

// Starts at the first ';' at or after pos, so the bare value before it never matches. Each round
// skips spaces and semicolons, takes the next '=' and measures the value after it: a quoted string
// through its unescaped closing quote, else the bytes the name's token predicate accepts.
int CMimeFieldV1::findParameter(const char* name, int& pos, int& len) const
{
    if (name == nullptr || pos < 0)
        return 0;
    const std::string& v = m_value;
    const size_t n = v.size();
    const size_t nameLength = std::strlen(name);
    TokenCtrl ctrl = getTokenCtrl(name);
    // No ';' after pos means no parameters are left to search.
    size_t i = v.find(';', static_cast<size_t>(pos));
    if (i == std::string::npos)
        return 0;
    for (;;) {
        while (i < n && (isSpaceByte(v[i]) || v[i] == ';'))
            ++i;
        const size_t candidate = i;
        size_t eq = v.find('=', i);
        if (eq == std::string::npos)
            return 0;
        size_t vs = eq + 1;
        while (vs < n && (v[vs] == ' ' || v[vs] == '\t' || v[vs] == '\r' || v[vs] == '\n'))
            ++vs;
        size_t ve = vs;
        const char* close = nullptr;
        // With no closing quote, close stays null and the value is the opening quote plus the
        // token bytes after it.
        if (vs < n && v[vs] == '"') {
            close = safeFind(v.data() + vs + 1, v.data() + n, '"', '\\');
            ve = close ? static_cast<size_t>(close - v.data()) + 1 : vs + 1;
        }
        if (!close)
            while (ve < n && ctrl(static_cast<unsigned char>(v[ve])))
                ++ve;
        if (candidate + nameLength <= n &&
            mime::asciiEqualNoCase(v.substr(candidate, nameLength), std::string(name))) {
            char after = candidate + nameLength < n ? v[candidate + nameLength] : '\0';
            // The name must be followed by space, '=' or '*': searching "file" does not match
            // "filename=x", because the next byte is 'n', while "title*0*=..." matches "title" as
            // form 2.
            if (isSpaceByte(after) || after == '=' || after == '*') {
                pos = static_cast<int>(vs);
                len = static_cast<int>(ve - vs);
                return after == '*' ? 2 : 1;
            }
        }
        // Resumes after this value, so a ';' or '=' inside a quoted value is not taken as a
        // separator.
        i = ve;
    }
}

bool CMimeFieldV1::getParameter(const char* name, std::string& value) const
{
    value.clear();
    int pos = 0, len = 0;
    if (findParameter(name, pos, len) == 0)
        return false;
    value = unquote(m_value.substr(static_cast<size_t>(pos), static_cast<size_t>(len)));
    return true;
}

bool CMimeFieldV1::getParameterEx(const char* name, std::string& value, std::string& charset) const
{
    value.clear();
    int pos = 0, len = 0;
    // Joins consecutive RFC 2231 pieces: title*0*=us-ascii'en'ab; title*1*=cd joins to
    // us-ascii'en'abcd, then us-ascii becomes the charset and the text after the second
    // apostrophe, abcd, is percent-decoded.
    int found = findParameter(name, pos, len);
    if (found == 0)
        return false;
    const bool extended = found == 2;
    // Only RFC 2231 pieces (name*0*, name*1*, ...) are joined; a plain parameter that is
    // repeated keeps its first value.
    while (found != 0) {
        value += mime::trimSpace(
            unquote(m_value.substr(static_cast<size_t>(pos), static_cast<size_t>(len))));
        if (!extended)
            break;
        pos += len;
        found = findParameter(name, pos, len);
        if (found != 2)
            break;
    }
    // A plain parameter reports the field's own charset.
    if (!extended) {
        charset = m_charset;
        return true;
    }
    std::vector<std::string> pieces = splitAll(value, '\'');
    // With fewer than two apostrophes the joined text stays undecoded and charset keeps whatever
    // the caller passed in.
    if (pieces.size() > 2) {
        charset = pieces[0];
        size_t second = value.find('\'', value.find('\'') + 1);
        value = percentDecode(value.substr(second + 1));
    }
    return true;
}

std::string CMimeFieldV1::getParameters() const
{
    size_t semi = m_value.find(';');
    return semi == std::string::npos ? std::string() : mime::trimSpace(m_value.substr(semi + 1));
}

// Splits on every ';' and '=' without regard to quotes: a piece with no '=' or with more than one
// is skipped, and one quote or apostrophe is stripped from each end. On a repeated name the first
// value stays, since emplace does not overwrite.
std::map<std::string, std::string> CMimeFieldV1::getParams() const
{
    std::map<std::string, std::string> params;
    for (const std::string& piece : splitAll(getParameters(), ';')) {
        std::vector<std::string> parts = splitAll(piece, '=');
        if (parts.size() != 2)
            continue;
        std::string value = mime::trimSpace(parts[1]);
        if (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value.erase(0, 1);
        if (!value.empty() && (value.back() == '"' || value.back() == '\''))
            value.pop_back();
        params.emplace(mime::trimSpace(parts[0]), value);
    }
    return params;
}

// Replaces the first matching value in place, old quotes included, or appends "; name=" and the
// quoted value; the field's charset plays no part.
void CMimeFieldV1::setParameter(const char* name, const char* value)
{
    if (name == nullptr)
        return;
    std::string text = quoteValue(value);
    int pos = 0, len = 0;
    if (findParameter(name, pos, len) != 0)
        m_value.replace(static_cast<size_t>(pos), static_cast<size_t>(len), text);
    else
        m_value += std::string("; ") + name + "=" + text;
}
