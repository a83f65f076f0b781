// Putting a phrase into quotes and taking it out again.
#include "mime/addresses/rfc5322_chars.h"

namespace rfc5322 {
namespace {

// Where the scan stands: outside quotes, inside a quoted string, or just after a backslash inside
// one.
enum class QuoteState { Outside, Inside, Escaped };

// A quotable character gets a backslash before it and marks the result as needing enclosing
// quotes.
void appendQuoted(std::string& out, char c, bool& needQuotes)
{
    if (is_quotable(c)) {
        out += '\\';
        needQuotes = true;
    }
    out += c;
}

}  // namespace

// Drops any quotes already in the phrase and escapes every quotable character, enclosing the
// result in quotes when an escape was made. An empty result means failure: `"ab` ends Inside and
// gives empty.
std::string QuoteString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    bool needQuotes = false;
    QuoteState state = QuoteState::Outside;
    for (char c : text) {
        switch (state) {
        // Outside quotes, a character that is neither quotable, text nor 8-bit is dropped.
        case QuoteState::Outside:
            if (c == DQUOTE)
                state = QuoteState::Inside;
            else if (is_quotable(c))
                appendQuoted(out, c, needQuotes);
            else if (is_text(c) || static_cast<unsigned char>(c) >= 0x80)
                out += c;  // UTF-8 and other 8-bit text goes through as it is
            break;
        case QuoteState::Inside:
            if (c == DQUOTE)
                state = QuoteState::Outside;
            else if (c == '\\')
                state = QuoteState::Escaped;
            else
                appendQuoted(out, c, needQuotes);
            break;
        case QuoteState::Escaped:
            // A control character or DEL after a backslash fails the whole input.
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
                return std::string();
            appendQuoted(out, c, needQuotes);
            // An escaped pair forces enclosing quotes even when its character took no backslash.
            needQuotes = true;
            state = QuoteState::Inside;
            break;
        }
    }
    if (state != QuoteState::Outside)
        return std::string();
    return needQuotes ? DQUOTE + out + DQUOTE : out;
}

// Drops quotes and keeps the second character of each backslash pair. A backslash or quotable
// character outside quotes gives an empty string.
std::string UnquoteString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    QuoteState state = QuoteState::Outside;
    for (char c : text) {
        switch (state) {
        case QuoteState::Outside:
            if (c == DQUOTE)
                state = QuoteState::Inside;
            else if (c == '\\' || is_quotable(c))
                return std::string();
            else
                out += c;
            break;
        case QuoteState::Inside:
            if (c == DQUOTE)
                state = QuoteState::Outside;
            else if (c == '\\')
                state = QuoteState::Escaped;
            else if (is_quotable(c))
                return "Error: '\\' expected before quotable the symbol";
            else
                out += c;
            break;
        case QuoteState::Escaped:
            // Any character after a backslash is taken as it is, control characters included.
            out += c;
            state = QuoteState::Inside;
            break;
        }
    }
    return state == QuoteState::Outside ? out : std::string();
}

}  // namespace rfc5322
