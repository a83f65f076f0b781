/*
 * Defines the shared character constants and classes along with string helpers: empty-address
 * detection, comma joining, ASCII-only case-insensitive comparison and trimming of blanks. Each
 * CharClass wraps a plain test function, and every byte is tested as unsigned char.
 */
#include "mime/addresses/rfc5322_chars.h"

namespace rfc5322 {

const char COMMA = ',', DOT = '.', SEMICOLON = ';', COLON = ':', LT = '<', GT = '>', AT = '@';
const char DQUOTE = 0x22, CR = 0x0D, LF = 0x0A, SP = 0x20;
const std::string CRLF = "\r\n";
const CharClass ALPHA([](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
});
const CharClass DIGIT([](unsigned char c) { return c >= 0x30 && c <= 0x39; });
const CharClass VCHAR(isVchar);
const CharClass WSP(isWsp);
const CharClass CHAR([](unsigned char c) { return c <= 0x7F; });
const CharClass CTL(isCtl);

bool is_text(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 'a' && c <= 'z') || c == ' ' || c == '\t';
}

bool is_quotable(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    // Together with is_text this splits 0x21 to 0x7E exactly, with no byte in both.
    return (c >= 0x21 && c <= 0x2C) || c == '/' || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x5E) || c == '`' || (c >= 0x7B && c <= 0x7E);
}

// Examples: "", "  ", "\r\n" and " < >\r\n" answer true, while "<>x" and "<>\r\n\r\n" answer
// false.
bool isEmptyAddressText(const std::string& text)
{
    size_t i = 0, n = text.size();
    while (i < n && isWsp(text[i]))
        ++i;
    size_t afterBlanks = i;
    if (i < n && text[i] == LT) {
        size_t j = i + 1;
        while (j < n && isWsp(text[j]))
            ++j;
        if (j < n && text[j] == GT) {
            ++j;
            // The rest must be exactly CR LF or nothing at all.
            if (text.compare(j, std::string::npos, CRLF) == 0)
                j += 2;
            return j == n;
        }
    }
    i = afterBlanks;
    if (text.compare(i, std::string::npos, CRLF) == 0)
        i += 2;
    return i == n;
}

std::string joinWithCommas(const std::vector<std::string>& values)
{
    std::string out;
    for (const std::string& value : values) {
        // Leading empty values vanish, but later ones still add a comma: ["", "a", ""] gives "a,".
        if (!out.empty())
            out += COMMA;
        out += value;
    }
    return out;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Adding 32 maps only A to Z onto a to z; bytes from 0x80 up are compared unchanged.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    static const char* const kBlank = " \t\r\n\v\f";
    std::string::size_type first = text.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return std::string();
    // For " ab " first is 1 and the last non-blank is 2, so the length is 2 and the result is
    // "ab".
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace rfc5322
