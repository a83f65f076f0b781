/*
 * Builds a loggable excerpt of traffic: the first kLogExcerptBytes bytes are split into lines,
 * each passes through redactLine, and they are rejoined behind a byte-count prefix. A flag carried
 * between lines also redacts folded continuations of a credential header.
 */
#include "Common/log/LogExcerpt.h"

#include <algorithm>

#include "Common/text/AsciiCase.h"

namespace {

bool isCredentialHeader(const std::string& line)
{
    static const char* const names[] = {"authorization", "proxy-authorization", "cookie",
                                        "set-cookie"};
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    // The name is the text before the first colon with trailing blanks removed, compared in
    // lowercase, so "Cookie :" matches.
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return std::find(std::begin(names), std::end(names), Utils::asciiToLower(name)) !=
           std::end(names);
}

bool isContinuation(const std::string& line)
{
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The line without its value when it is a credential header or folds onto one.
std::string redactLine(const std::string& line, bool& inCredential)
{
    // A continuation keeps only its leading blank; any other line resets the flag, so folding ends
    // at the next header.
    if (isContinuation(line) && inCredential)
        return line.substr(0, 1) + "***";
    inCredential = isCredentialHeader(line);
    if (!inCredential)
        return line;
    return line.substr(0, line.find(':') + 1) + " ***";
}

}  // namespace

std::string logExcerpt(const char* data, size_t size)
{
    std::string head(data ? data : "", data ? std::min(size, kLogExcerptBytes) : 0);
    std::string out = "(" + std::to_string(size) + " bytes) ";
    bool inCredential = false;
    size_t begin = 0;
    while (begin < head.size()) {
        size_t end = head.find('\n', begin);
        size_t stop = end == std::string::npos ? head.size() : end;
        std::string line = head.substr(begin, stop - begin);
        // The carriage return is set aside so the line ends in "***", then put back.
        bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        out += redactLine(line, inCredential);
        if (cr)
            out += '\r';
        if (end == std::string::npos)
            break;
        out += '\n';
        begin = end + 1;
    }
    return out;
}
