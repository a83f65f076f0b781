// The SMTP path grammar (RFC 5321 section 4.1.2), hand-written: ordered choice, greedy
// repetition that never gives back, no blank skipping, and the whole text must be consumed.
#include "mime/addresses/rfc5321.h"

#include "mime/addresses/rfc5322_chars.h"

namespace rfc5321 {
namespace {

bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetDig(unsigned char c) { return isAlpha(c) || isDigit(c); }

// qtextSMTP: 32, 33, 35-91, 93-126.
bool isQtextSmtp(unsigned char c)
{
    // qtextSMTP leaves out 34 ('"') and 92 ('\'), which only a quoted-pair can carry.
    return c == 32 || c == 33 || (c >= 35 && c <= 91) || (c >= 93 && c <= 126);
}

class PathParser {
public:
    PathParser(const std::string& text, MailBox* box)
        : m_p(text.data()), m_end(text.data() + text.size()), m_box(box)
    {
    }

    // A prefix that parses is not enough: any trailing byte makes the whole path fail.
    bool wholePath() { return path() && m_p == m_end; }

private:
    bool lit(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool one(bool (*cls)(unsigned char))
    {
        if (m_p < m_end && cls(static_cast<unsigned char>(*m_p))) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool path()
    {
        const char* start = m_p;
        if (lit('<')) {
            const char* route = m_p;
            // The source route is optional: when it is missing or incomplete, the cursor goes back
            // to just after '<'.
            if (!(adl() && lit(':')))
                m_p = route;
            if (mailbox() && lit('>'))
                return true;
            // A failed angle form is retried as a bare mailbox from the start, so "<a@b>" and
            // "a@b" both parse, and "<@x.y:a@b>" yields local part a and domain b.
            m_p = start;
        }
        if (mailbox())
            return true;
        m_p = start;
        return false;
    }

    // At-domain *("," At-domain); the route is read and dropped.
    bool adl()
    {
        if (!atDomain())
            return false;
        for (;;) {
            const char* before = m_p;
            // A ',' that no at-domain follows is left unread.
            if (!(lit(',') && atDomain())) {
                m_p = before;
                return true;
            }
        }
    }

    bool atDomain()
    {
        const char* start = m_p;
        if (lit('@') && domain())
            return true;
        m_p = start;
        return false;
    }

    bool mailbox()
    {
        const char* start = m_p;
        if (!localPart()) {
            m_p = start;
            return false;
        }
        // The local part is stored before the '@' is seen; if the rest fails, the box keeps it
        // until parse clears the box on overall failure.
        if (m_box)
            m_box->setLocalPart(std::string(start, m_p));
        if (!lit('@')) {
            m_p = start;
            return false;
        }
        const char* domainStart = m_p;
        if (!domain()) {
            m_p = start;
            return false;
        }
        if (m_box)
            m_box->setDomain(std::string(domainStart, m_p));
        return true;
    }

    // Dot-string is tried first; a quoted local part starts with '"', which is not atext, so it
    // falls through to quotedString.
    bool localPart() { return dotString() || quotedString(); }

    bool atom()
    {
        const char* start = m_p;
        while (one(rfc5322::isAtext)) {
        }
        return m_p != start;
    }

    bool dotString()
    {
        if (!atom())
            return false;
        for (;;) {
            const char* before = m_p;
            // A '.' with no atom after it is given back: in "a.@b" the dot-string ends at "a", the
            // next byte is '.', not '@', and mailbox fails.
            if (!(lit('.') && atom())) {
                m_p = before;
                return true;
            }
        }
    }

    bool quotedString()
    {
        const char* start = m_p;
        if (!lit('"'))
            return false;
        for (;;) {
            if (one(isQtextSmtp))
                continue;
            // A quoted-pair is a backslash plus one byte in 32-126; the length check keeps the
            // lookahead inside the text.
            if (m_end - m_p >= 2 && *m_p == '\\' && m_p[1] >= 32 && m_p[1] <= 126) {
                m_p += 2;
                continue;
            }
            break;
        }
        if (lit('"'))
            return true;
        // Without a closing quote, nothing of the quoted string is consumed.
        m_p = start;
        return false;
    }

    bool domain()
    {
        if (!subDomain())
            return false;
        for (;;) {
            const char* before = m_p;
            if (!(lit('.') && subDomain())) {
                m_p = before;
                return true;
            }
        }
    }

    // Let-dig *(*"-" Let-dig): a label never ends with '-'.
    bool subDomain()
    {
        if (!one(isLetDig))
            return false;
        for (;;) {
            const char* before = m_p;
            while (lit('-')) {
            }
            // Dashes count only when a letter or digit follows: in "a-" the label ends at "a" and
            // the '-' is left unread, while "a--b" is one label.
            if (!one(isLetDig)) {
                m_p = before;
                return true;
            }
        }
    }

    const char* m_p;
    const char* const m_end;
    MailBox* const m_box;
};

bool isAngledPostmaster(const std::string& text)
{
    // "<postmaster>" in any ASCII case; it has no domain, so the grammar would reject it.
    return rfc5322::equalsIgnoringAsciiCase(text, g_angled_postmaster);
}

}  // namespace

bool path_object::check(const std::string& text)
{
    // A null box lets the grammar run without writing anything.
    return isAngledPostmaster(text) || PathParser(text, nullptr).wholePath();
}

bool path_object::parse(const std::string& text, MailBox& box)
{
    if (isAngledPostmaster(text)) {
        // The brackets are cut off, and the local part keeps the case it was written in.
        box.setLocalPart(text.substr(1, text.size() - 2));
        box.setDomain(std::string());
        return true;
    }
    if (PathParser(text, &box).wholePath())
        return true;
    // Clears whatever parts the failed attempts already wrote.
    box.clear();
    return false;
}

bool check(const std::string& text) { return path_object::check(text); }
bool parse(const std::string& text, MailBox& box) { return path_object::parse(text, box); }

}  // namespace rfc5321
