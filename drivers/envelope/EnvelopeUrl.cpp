/*
 * Splits the first CR LF-ended line of a message into method, percent-decoded URI and version, or
 * marks it a status line. It reports how many bytes that line takes, so the caller can start the
 * header parse past it.
 */
#include "drivers/envelope/EnvelopeUrl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mime/MimeUtils.h"

namespace {

const std::vector<std::string>& methods()
{
    // Built once on first call; each prefix keeps its trailing blank so that a word like "GETX" is
    // not taken for a method.
    static const std::vector<std::string> prefixes = {"GET ", "POST ",   "OPTIONS ", "HEAD ",
                                                      "PUT ", "DELETE ", "TRACE "};
    return prefixes;
}

// Looks only for CR with memchr and then checks the byte after it; a CR as the very last byte can
// have no LF after it and ends the search. For "a\rb\r\n" the CR at index 1 is followed by 'b', so
// the search resumes at index 2 and returns the CR at index 3.
const char* findCrLf(const char* data, unsigned long long size)
{
    const char* end = data + size;
    for (const char* p = data; p != end;) {
        const char* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (cr == nullptr || cr + 1 == end)
            return nullptr;
        if (cr[1] == '\n')
            return cr;
        p = cr + 1;
    }
    return nullptr;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string decodeUri(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // For "a%4" the second test returns "a": bytes decoded before the broken escape are kept,
        // and only a lone final "%" gives the empty text.
        if (i + 1 == text.size())
            return std::string();
        if (i + 2 == text.size())
            return out;
        int high = mime::hexDigitValue(text[i + 1]), low = mime::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return out;
        // "%2F" gives 2 * 16 + 15 = 47, the byte "/"; i then skips both hex digits.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

MessageStartLine decodeUrl(const char* data, unsigned long long size)
{
    MessageStartLine result;
    const char* crlf = data ? findCrLf(data, size) : nullptr;
    if (crlf == nullptr)
        return result;
    std::string line(data, static_cast<size_t>(crlf - data));
    // The line plus its CR LF: "GET /a%20b HTTP/1.1" is 19 bytes, so the offset is 21, the URI is
    // "/a b" and the version is "HTTP/1.1".
    long long lineBytes = static_cast<long long>(line.size()) + 2;
    if (startsWith(line, "HTTP/")) {
        result.method = "Response";
        // The first eight bytes of the data, not a parsed field of the line; fewer when the data
        // is shorter.
        result.version.assign(data, static_cast<size_t>(std::min<unsigned long long>(size, 8)));
        result.offset = lineBytes;
        return result;
    }
    // Stays 0 when no method prefix matches, telling "not a request line" apart from "no CR LF"
    // (-1).
    result.offset = 0;
    for (const std::string& prefix : methods()) {
        if (!startsWith(line, prefix))
            continue;
        result.method = prefix.substr(0, prefix.size() - 1);
        std::string rest = line.substr(prefix.size());
        // Without a second blank, substr with npos takes the whole rest as the URI and the version
        // stays empty.
        size_t blank = rest.find(' ');
        result.uri = decodeUri(rest.substr(0, blank));
        if (blank != std::string::npos)
            result.version = rest.substr(blank + 1);
        result.offset = lineBytes;
        break;
    }
    return result;
}
