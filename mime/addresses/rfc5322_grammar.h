// The RFC 5322 address grammar (sections 3.2 to 3.4 with the obsolete forms of section 4),
// hand-written as recursive descent over an exact byte range.
//
// Matching discipline: ordered choice, greedy repetition that never gives back, actions run as
// their rule matches and are never undone when an enclosing rule fails (the sink undoes with
// ignoreLastMailbox / ignoreLastGroup). The display name of a name-addr is read both as
// 1*word and as obs-phrase and the longer reading wins, obs-phrase on a tie. Bytes from 0x80 up
// and NUL match nothing. Comments are read by a loop with a depth counter, so no input can
// deepen the call stack.
//
// Sink: addText(first, last), addSpace(), addAltnText(first, last), addAltnSpace(),
// addDisplayName(), addLocalPart(), addDomain(), dropRoute(), ignoreLastMailbox(),
// startGroup(), finishGroup(), ignoreLastGroup().
#pragma once

#include "mime/addresses/rfc5322_chars.h"
#include "mime/addresses/rfc5322_objects.h"

namespace rfc5322 {
namespace grammar {

// obs-NO-WS-CTL: 1-8, 11, 12, 14-31, 127.
inline bool isObsNoWsCtl(unsigned char c)
{
    return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127;
}
inline bool isCtext(unsigned char c)
{
    return (c >= 33 && c <= 39) || (c >= 42 && c <= 91) || (c >= 93 && c <= 126) || isObsNoWsCtl(c);
}
inline bool isQtext(unsigned char c)
{
    return c == 33 || (c >= 35 && c <= 91) || (c >= 93 && c <= 126) || isObsNoWsCtl(c);
}
inline bool isDtext(unsigned char c)
{
    return (c >= 33 && c <= 90) || (c >= 94 && c <= 126) || isObsNoWsCtl(c);
}

template <class Sink>
class Parser {
public:
    Parser(const char* first, const char* last, Sink& sink)
        : m_p(first), m_end(last), m_sink(sink), m_maxCommentDepth(maxCommentDepth())
    {
    }

    bool atEnd() const { return m_p == m_end; }

    // mailbox = name-addr / (*WSP [ignoreLastMailbox] addr-spec)
    bool mailbox()
    {
        if (nameAddr())
            return true;
        const char* start = m_p;
        while (wsp()) {
        }
        m_sink.ignoreLastMailbox();
        if (addrSpec())
            return true;
        m_p = start;
        return false;
    }

    // address-list = (address *("," address)) / obs-addr-list
    bool addressList()
    {
        if (address()) {
            repeatAfterComma(&Parser::address);
            return true;
        }
        return obsList(&Parser::address);
    }

private:
    typedef bool (Parser::*Rule)();

    // ---- primitives ----
    bool more() const { return m_p < m_end; }
    unsigned char cur() const { return static_cast<unsigned char>(*m_p); }
    bool lit(char c)
    {
        if (more() && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool wsp()
    {
        if (more() && isWsp(cur())) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool crlf()
    {
        if (m_end - m_p >= 2 && m_p[0] == CR && m_p[1] == LF) {
            m_p += 2;
            return true;
        }
        return false;
    }
    bool oneOf(bool (*cls)(unsigned char))
    {
        if (more() && cls(cur())) {
            ++m_p;
            return true;
        }
        return false;
    }
    // "\" and any byte from 1 to 127 (the obsolete form included; NUL is never escaped).
    bool quotedPair()
    {
        if (m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] != 0 &&
            static_cast<unsigned char>(m_p[1]) < 0x80) {
            m_p += 2;
            return true;
        }
        return false;
    }

    void text(const char* first, const char* last)
    {
        if (m_altn)
            m_sink.addAltnText(first, last);
        else
            m_sink.addText(first, last);
    }
    void space()
    {
        if (m_altn)
            m_sink.addAltnSpace();
        else
            m_sink.addSpace();
    }
    // The blanks of a folding white space, its line breaks left out.
    void wspText(const char* first, const char* last)
    {
        const char* run = first;
        for (const char* q = first; q != last; ++q) {
            if (*q == CR || *q == LF) {
                if (run != q)
                    text(run, q);
                run = q + 1;
            }
        }
        if (run != last)
            text(run, last);
    }

    // ---- white space and comments ----

    // FWS = ([*WSP CRLF] 1*WSP) / obs-FWS;  obs-FWS = 1*([CRLF] WSP)
    bool fws()
    {
        if (!more() || !(isWsp(cur()) || cur() == CR))
            return false;
        const char* start = m_p;
        while (wsp()) {
        }
        if (!crlf())
            m_p = start;
        if (wsp()) {
            while (wsp()) {
            }
            return true;
        }
        m_p = start;
        int count = 0;
        for (;;) {
            const char* before = m_p;
            crlf();
            if (!wsp()) {
                m_p = before;
                break;
            }
            ++count;
        }
        return count > 0;
    }

    // comment = "(" *([FWS] ccontent) [FWS] ")", ccontent = ctext / quoted-pair / comment.
    // Any byte that fits nowhere fails every enclosing comment, so a flat loop with a depth
    // counter reads exactly what the nested rule reads.
    bool comment()
    {
        if (!more() || *m_p != '(')
            return false;
        const char* start = m_p;
        int depth = 0;
        while (more()) {
            unsigned char c = cur();
            if (c == '(') {
                if (++depth > m_maxCommentDepth)
                    break;
                ++m_p;
            } else if (c == ')') {
                ++m_p;
                if (--depth == 0)
                    return true;
            } else if (c == '\\') {
                if (!quotedPair())
                    break;
            } else if (isCtext(c)) {
                ++m_p;
            } else if (!fws()) {
                break;
            }
        }
        m_p = start;
        return false;
    }

    // CFWS = (1*([FWS] comment) [FWS]) / FWS, one space for the whole of it.
    bool cfws()
    {
        if (!more() || !(isWsp(cur()) || cur() == CR || cur() == '('))
            return false;
        const char* start = m_p;
        // Without a comment after the leading FWS the first form fails and the second one
        // matches that same FWS: no need to read it twice.
        if (fws() && !(more() && cur() == '(')) {
            space();
            return true;
        }
        m_p = start;
        int comments = 0;
        for (;;) {
            const char* before = m_p;
            fws();
            if (!comment()) {
                m_p = before;
                break;
            }
            ++comments;
        }
        if (comments > 0) {
            fws();
            space();
            return true;
        }
        m_p = start;
        if (fws()) {
            space();
            return true;
        }
        return false;
    }

    // ---- atoms, quoted strings, words ----

    bool atextRun()
    {
        const char* start = m_p;
        while (oneOf(isAtext)) {
        }
        return m_p != start;
    }

    // atom = [CFWS] 1*atext [CFWS]
    bool atom()
    {
        const char* start = m_p;
        cfws();
        const char* first = m_p;
        if (!atextRun()) {
            m_p = start;
            return false;
        }
        text(first, m_p);
        cfws();
        return true;
    }

    // dot-atom = [CFWS] 1*atext *("." 1*atext) [CFWS]
    bool dotAtom()
    {
        const char* start = m_p;
        cfws();
        const char* first = m_p;
        if (!atextRun()) {
            m_p = start;
            return false;
        }
        for (;;) {
            const char* before = m_p;
            if (!(lit('.') && atextRun())) {
                m_p = before;
                break;
            }
        }
        text(first, m_p);
        cfws();
        return true;
    }

    // One [FWS] qcontent step inside quotes; its blanks and content become text.
    bool quotedContent()
    {
        const char* before = m_p;
        fws();
        const char* blanksEnd = m_p;
        if (!(oneOf(isQtext) || quotedPair())) {
            m_p = before;
            return false;
        }
        // Further qcontent with no blanks between goes out as one piece of text.
        while (oneOf(isQtext) || quotedPair()) {
        }
        wspText(before, blanksEnd);
        text(blanksEnd, m_p);
        return true;
    }

    bool trailingFws()
    {
        const char* before = m_p;
        if (!fws())
            return false;
        wspText(before, m_p);
        return true;
    }

    // quoted-string = [CFWS] DQUOTE ((1*([FWS] qcontent) [FWS]) / FWS) DQUOTE [CFWS];
    // inside obs-phrase the content is *([FWS] qcontent) [FWS], so "" matches there.
    bool quotedString()
    {
        const char* start = m_p;
        cfws();
        const char* quote = m_p;
        if (!lit(DQUOTE)) {
            m_p = start;
            return false;
        }
        text(quote, m_p);
        int contents = 0;
        while (quotedContent())
            ++contents;
        bool blanks = trailingFws();
        if (contents == 0 && !blanks && !m_altn) {
            m_p = start;
            return false;
        }
        const char* closing = m_p;
        if (!lit(DQUOTE)) {
            m_p = start;
            return false;
        }
        text(closing, m_p);
        cfws();
        return true;
    }

    bool word() { return atom() || quotedString(); }

    bool words()
    {
        int count = 0;
        while (word())
            ++count;
        return count > 0;
    }

    // obs-phrase = word *(word / "." / CFWS), written to the second buffer.
    bool obsPhrase()
    {
        m_altn = true;
        bool matched = word();
        if (matched) {
            for (;;) {
                if (word())
                    continue;
                const char* dot = m_p;
                if (lit(DOT)) {
                    text(dot, m_p);
                    continue;
                }
                if (!cfws())
                    break;
            }
        }
        m_altn = false;
        return matched;
    }

    // The display name of a name-addr: the longer of 1*word and obs-phrase, obs-phrase on a tie.
    bool nameAddrDisplayName()
    {
        const char* start = m_p;
        bool byWords = words();
        const char* wordsEnd = m_p;
        m_p = start;
        bool byObs = obsPhrase();
        const char* obsEnd = m_p;
        if (!byWords && !byObs) {
            m_p = start;
            return false;
        }
        m_p = (byWords && (!byObs || wordsEnd > obsEnd)) ? wordsEnd : obsEnd;
        m_sink.addDisplayName();
        return true;
    }

    // The display name of a group: 1*word, else obs-phrase.
    bool groupDisplayName()
    {
        if (!words() && !obsPhrase())
            return false;
        m_sink.startGroup();
        return true;
    }

    // ---- addresses ----

    // domain-literal = [CFWS] "[" *([FWS] dtext) [FWS] "]" [CFWS]; the text kept is the
    // bracketed literal alone.
    bool domainLiteral()
    {
        const char* start = m_p;
        cfws();
        const char* first = m_p;
        if (!lit('[')) {
            m_p = start;
            return false;
        }
        for (;;) {
            const char* before = m_p;
            fws();
            if (!(oneOf(isDtext) || quotedPair())) {
                m_p = before;
                break;
            }
        }
        fws();
        if (!lit(']')) {
            m_p = start;
            return false;
        }
        text(first, m_p);
        cfws();
        return true;
    }

    bool domain() { return dotAtom() || domainLiteral(); }
    bool localPart() { return dotAtom() || quotedString(); }

    // addr-spec = local-part "@" domain
    bool addrSpec()
    {
        const char* start = m_p;
        if (!localPart()) {
            m_p = start;
            return false;
        }
        m_sink.addLocalPart();
        if (!(lit(AT) && domain())) {
            m_p = start;
            return false;
        }
        m_sink.addDomain();
        return true;
    }

    // obs-domain-list = *(CFWS / ",") "@" domain *("," [CFWS] ["@" domain])
    bool obsDomainList()
    {
        const char* start = m_p;
        while (cfws() || lit(COMMA)) {
        }
        if (!(lit(AT) && domain())) {
            m_p = start;
            return false;
        }
        while (lit(COMMA)) {
            cfws();
            const char* before = m_p;
            if (!(lit(AT) && domain()))
                m_p = before;
        }
        return true;
    }

    // angle-addr = [CFWS] "<" addr-spec ">" [CFWS] / obs-angle-addr
    // obs-angle-addr = [CFWS] "<" obs-route addr-spec ">" [CFWS], obs-route = obs-domain-list ":"
    bool angleAddr()
    {
        const char* start = m_p;
        cfws();
        if (lit(LT) && addrSpec() && lit(GT)) {
            cfws();
            return true;
        }
        m_p = start;
        cfws();
        if (lit(LT) && obsDomainList() && lit(COLON)) {
            m_sink.dropRoute();
            if (addrSpec() && lit(GT)) {
                cfws();
                return true;
            }
        }
        m_p = start;
        return false;
    }

    // name-addr = [display-name] angle-addr
    bool nameAddr()
    {
        const char* start = m_p;
        nameAddrDisplayName();
        if (angleAddr())
            return true;
        m_p = start;
        return false;
    }

    // group = display-name ":" [group-list] ";" [CFWS]
    bool group()
    {
        const char* start = m_p;
        if (groupDisplayName() && lit(COLON)) {
            groupList();
            if (lit(SEMICOLON)) {
                m_sink.finishGroup();
                cfws();
                return true;
            }
        }
        m_p = start;
        return false;
    }

    // group-list = mailbox-list / CFWS / obs-group-list
    bool groupList() { return mailboxList() || cfws() || obsGroupList(); }

    // mailbox-list = (mailbox *("," mailbox)) / obs-mbox-list
    bool mailboxList()
    {
        if (mailbox()) {
            repeatAfterComma(&Parser::mailbox);
            return true;
        }
        return obsList(&Parser::mailbox);
    }

    // obs-group-list = 1*([CFWS] ",") [CFWS]
    bool obsGroupList()
    {
        int commas = 0;
        for (;;) {
            const char* before = m_p;
            cfws();
            if (!lit(COMMA)) {
                m_p = before;
                break;
            }
            ++commas;
        }
        if (commas == 0)
            return false;
        cfws();
        return true;
    }

    // address = group / (*WSP [ignoreLastGroup] mailbox)
    bool address()
    {
        if (group())
            return true;
        const char* start = m_p;
        while (wsp()) {
        }
        m_sink.ignoreLastGroup();
        if (mailbox())
            return true;
        m_p = start;
        return false;
    }

    // *("," item)
    void repeatAfterComma(Rule item)
    {
        for (;;) {
            const char* before = m_p;
            if (!(lit(COMMA) && (this->*item)())) {
                m_p = before;
                return;
            }
        }
    }

    // obs-mbox-list / obs-addr-list = *([CFWS] ",") item *("," [item / CFWS])
    bool obsList(Rule item)
    {
        const char* start = m_p;
        for (;;) {
            const char* before = m_p;
            cfws();
            if (!lit(COMMA)) {
                m_p = before;
                break;
            }
        }
        if (!(this->*item)()) {
            m_p = start;
            return false;
        }
        while (lit(COMMA)) {
            if (!(this->*item)())
                cfws();
        }
        return true;
    }

    const char* m_p;
    const char* const m_end;
    Sink& m_sink;
    const int m_maxCommentDepth;
    bool m_altn = false;
};

}  // namespace grammar
}  // namespace rfc5322
