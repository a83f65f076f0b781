// Character constants and tests shared by the RFC 5322 address code (and the RFC 5321 values).
#pragma once

#include <string>
#include <vector>

namespace rfc5322 {

// A character class of the address grammars; bytes from 0x80 up belong to none of them.
class CharClass {
public:
    explicit CharClass(bool (*test)(unsigned char)) : m_test(test) {}
    bool operator()(char c) const { return m_test(static_cast<unsigned char>(c)); }

private:
    bool (*m_test)(unsigned char);
};

extern const char COMMA, DOT, SEMICOLON, COLON, LT, GT, AT, DQUOTE, CR, LF, SP;
extern const std::string CRLF;
extern const CharClass ALPHA;  // A-Z a-z
extern const CharClass DIGIT;  // 0x30-0x39
extern const CharClass VCHAR;  // 0x21-0x7E
extern const CharClass WSP;    // space, tab
extern const CharClass CHAR;   // 0x00-0x7F
extern const CharClass CTL;    // 0x00-0x1F, 0x7F

inline bool isWsp(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool isVchar(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
inline bool isCtl(unsigned char c) { return c < 0x20 || c == 0x7F; }
namespace detail {
// One flag per byte; atext is asked for at every byte of every atom, so it is a table lookup.
struct AtextTable {
    bool flags[256] = {};
    constexpr AtextTable()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            flags[c] = flags[c + ('a' - 'A')] = true;
        for (int c = '0'; c <= '9'; ++c)
            flags[c] = true;
        const char* others = "!#$%&'*+-/=?^_`{|}~";
        for (const char* p = others; *p; ++p)
            flags[static_cast<unsigned char>(*p)] = true;
    }
};
inline constexpr AtextTable kAtext{};
}  // namespace detail

// atext of RFC 5322 (and of RFC 5321): letters, digits and !#$%&'*+-/=?^_`{|}~
inline bool isAtext(unsigned char c) { return detail::kAtext.flags[c]; }

// "-", ".", digits, letters, "_", space and tab.
bool is_text(char c);
// Every other character from "!" to "~".
bool is_quotable(char c);

// The phrase as it should read: quoted and escaped where needed, "" when its quoting is broken.
std::string QuoteString(const std::string& text);
// Quotes and escapes taken out; "" or an error text when the quoting is broken.
std::string UnquoteString(const std::string& text);

// Blanks, "<" blanks ">", each optionally followed by CR LF: the text of an empty address.
bool isEmptyAddressText(const std::string& text);

// Values joined by ",", with no comma in front of the first non-empty value.
std::string joinWithCommas(const std::vector<std::string>& values);

// Equal but for the case of ASCII letters (whatever the process locale says).
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b);

// Leading and trailing space, tab, CR, LF, vertical tab and form feed removed.
std::string trimmed(const std::string& text);

}  // namespace rfc5322
