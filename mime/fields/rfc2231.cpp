// A hand-written parser of the structured-value grammar. Matching discipline: choices are
// ordered, repetitions greedy and never give back, a failed alternative restores the position
// but keeps the actions it already ran (the blank-quoted rule excepted). The grammar has no
// nesting, so nothing here recurses.
#include "mime/fields/rfc2231.h"

#include "Common/log/Logger.h"

#include <cstring>

using Utils::logger;

namespace rfc2231 {
namespace {

inline bool isControl(unsigned char c) { return c < 32 || c == 127; }
inline bool isAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isCharsetByte(unsigned char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '_';
}
inline bool isWordText(unsigned char c)
{
    return c != '?' && c != ';' && c != '"' && c != ' ' && c != 0;
}
inline bool isTokenByte(unsigned char c) { return !isControl(c) && !std::strchr(" *'%;=\"", c); }
inline bool isExtChar(unsigned char c) { return isTokenByte(c) || c == '%'; }

std::string trim(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(b, e);
}

// The parse state the actions share.
class Content {
public:
    explicit Content(ParsedField& out) : m_out(out) {}

    void addField(const char* b, const char* e)
    {
        // The first main value stands: a bare parameter name without "=" that the field loop
        // would take as a new main value ("text/plain; flowed") must not replace it.
        if (m_fieldSet)
            return;
        m_out.first = trim(b, e);
        m_fieldSet = true;
    }

    // Enters the parameter; returns whether the map already held a value under that name.
    bool addParameter(const char* b, const char* e)
    {
        m_name = trim(b, e);
        auto it = m_out.second.find(m_name);
        if (it == m_out.second.end()) {
            m_out.second.emplace(m_name, ParameterData());
            return false;
        }
        return it->second.kind != 0;
    }

    // A repeated parameter that is not a continuation piece keeps its first value.
    void ignoreValues(bool on) { m_ignore = on; }

    void addValue(const std::string& text, int kind)
    {
        ParameterData* d = current();
        std::string folds;
        folds.swap(m_heldFolds);
        if (!d)
            return;
        d->value += folds;
        d->value += text;
        d->kind = kind;
    }

    // A fold belongs to the value only when another value item follows it; one that ends the
    // value is the white space before the next ';' ("a.jpg"<fold>; x=y).
    void holdFold(const char* b, const char* e) { m_heldFolds.append(b, e); }
    void dropFolds() { m_heldFolds.clear(); }

    // A continuation piece written without '*' carries literal bytes; in an entry already holding
    // percent-escaped pieces its '%' must stay literal once the whole value is unescaped.
    void addLiteralPiece(const std::string& text)
    {
        ParameterData* d = current();
        if (!d)
            return;
        if (d->kind != 3) {
            addValue(text, 1);
            return;
        }
        for (char c : text)
            d->value += (c == '%') ? std::string("%25") : std::string(1, c);
    }

    void addCharset(const char* b, const char* e)
    {
        ParameterData* d = current();
        if (d && d->charset.empty())
            d->charset.assign(b, e);
    }

    void addEncode(const char* b, const char* e)
    {
        ParameterData* d = current();
        if (!d)
            return;
        std::string t = trim(b, e);
        char c = t.empty() ? 'b' : t[0];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        d->encoding = c;
    }

private:
    ParameterData* current()
    {
        if (m_ignore)
            return nullptr;
        auto it = m_out.second.find(m_name);
        return it == m_out.second.end() ? nullptr : &it->second;
    }

    ParsedField& m_out;
    std::string m_name;
    bool m_fieldSet = false;
    bool m_ignore = false;
    std::string m_heldFolds;
};

class Parser {
public:
    Parser(const char* b, const char* e, Content& c) : p(b), end(e), content(c) {}

    const char* p;

    void start()
    {
        while (field()) {
        }
    }

private:
    const char* end;
    Content& content;

    bool at(char c) const { return p < end && *p == c; }
    bool literal(const char* s)
    {
        std::size_t n = std::strlen(s);
        if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, s, n) != 0)
            return false;
        p += n;
        return true;
    }
    template <class Pred>
    bool oneOrMore(Pred pred)
    {
        const char* b = p;
        while (p < end && pred(static_cast<unsigned char>(*p)))
            ++p;
        return p > b;
    }

    // One of CR LF HT, CR LF SP, SP, HT.
    bool lwsp()
    {
        if (literal("\r\n\t") || literal("\r\n "))
            return true;
        if (at(' ') || at('\t')) {
            ++p;
            return true;
        }
        return false;
    }
    void lwspRun()
    {
        while (lwsp()) {
        }
    }
    bool fold() { return literal("\r\n ") || literal("\r\n\t"); }
    bool semicolons()
    {
        bool any = false;
        while (at(';')) {
            ++p;
            any = true;
        }
        return any;
    }

    bool encodedValue()
    {
        const char* save = p;
        if (!literal("=?"))
            return false;
        const char* cs = p;
        if (!oneOrMore(isCharsetByte))
            return fail(save);
        content.addCharset(cs, p);
        if (!literal("?"))
            return fail(save);
        if (p < end && *p && std::strchr("BbQq", *p)) {
            content.addEncode(p, p + 1);
            ++p;
        } else {
            return fail(save);
        }
        if (!literal("?") || !oneOrMore(isWordText) || !literal("?="))
            return fail(save);
        content.addValue(std::string(save, p), 1);
        return true;
    }

    bool fail(const char* save)
    {
        p = save;
        return false;
    }

    // Quoted text with quoted-pairs resolved: a backslash takes the next byte literally.
    bool quotedValue()
    {
        const char* save = p;
        if (!at('"'))
            return false;
        ++p;
        std::string text;
        while (p < end && *p != '"' && *p != 0) {
            if (*p == '\\' && p + 1 < end && p[1] != 0)
                ++p;
            text += *p++;
        }
        if (text.empty() || !at('"'))
            return fail(save);
        ++p;
        content.addValue(text, 1);
        return true;
    }

    bool plainValue()
    {
        const char* b = p;
        if (!oneOrMore(isWordText))
            return false;
        // Trailing tabs and folds of the run are held like a fold between items: white space
        // before the next ';' is not part of the value.
        const char* e = p;
        for (;;) {
            if (e - b >= 3 && (e[-1] == ' ' || e[-1] == '\t') && e[-2] == '\n' && e[-3] == '\r') {
                e -= 3;
            } else if (e > b && e[-1] == '\t') {
                --e;
            } else if (e == p && e - b >= 2 && e[-1] == '\n' && e[-2] == '\r' && p < end &&
                       *p == ' ') {
                e -= 2;  // the run stops at the space of a CR LF SP fold
            } else {
                break;
            }
        }
        if (e > b)
            content.addValue(std::string(b, e), 1);
        content.holdFold(e, p);
        return true;
    }

    // DQUOTE *lwsp DQUOTE; appends its blanks only when it matches as a whole.
    bool blankQuoted()
    {
        const char* save = p;
        if (!at('"'))
            return false;
        ++p;
        const char* blanks = p;
        lwspRun();
        if (!at('"'))
            return fail(save);
        const char* blanksEnd = p++;
        if (blanksEnd > blanks)
            content.addValue(std::string(blanks, blanksEnd), 1);
        return true;
    }

    // A quoted encoded word gives its charset and letter before the quoted text is taken whole.
    void peekQuotedEncodedWord()
    {
        const char* save = p;
        ++p;
        lwspRun();
        if (literal("=?")) {
            const char* cs = p;
            if (oneOrMore(isCharsetByte)) {
                content.addCharset(cs, p);
                if (literal("?") && p < end && *p && std::strchr("BbQq", *p))
                    content.addEncode(p, p + 1);
            }
        }
        p = save;
    }

    void plainValueItems()
    {
        if (at('"'))
            peekQuotedEncodedWord();
        if (blankQuoted())
            return;
        for (;;) {
            const char* f = p;
            if (encodedValue())
                continue;
            if (fold()) {
                content.holdFold(f, p);
                continue;
            }
            if (quotedValue() || plainValue())
                continue;
            content.dropFolds();
            return;
        }
    }

    bool parameter()
    {
        const char* save = p;
        lwspRun();
        const char* nb = p;
        if (!oneOrMore(isTokenByte))
            return fail(save);
        bool repeated = content.addParameter(nb, p);
        lwspRun();
        if (!literal("="))
            return fail(save);
        lwspRun();
        content.ignoreValues(repeated);
        plainValueItems();
        content.ignoreValues(false);
        lwspRun();
        semicolons();
        return true;
    }

    // [charset] "'" [language] "'": the charset counts only when the whole group matched.
    void extCharsetGroup()
    {
        const char* save = p;
        const char* cs = p;
        oneOrMore(isCharsetByte);
        const char* csEnd = p;
        if (!literal("'")) {
            p = save;
            return;
        }
        oneOrMore(isCharsetByte);
        if (!literal("'")) {
            p = save;
            return;
        }
        if (csEnd > cs)
            content.addCharset(cs, csEnd);
    }

    bool extValue()
    {
        const char* save = p;
        if (at('"'))
            ++p;
        extCharsetGroup();
        const char* vb = p;
        if (!oneOrMore(isExtChar))
            return fail(save);
        content.addValue(std::string(vb, p), 3);
        if (at('"'))
            ++p;
        return true;
    }

    bool extParameter()
    {
        const char* save = p;
        lwspRun();
        const char* nb = p;
        if (!oneOrMore(isTokenByte))
            return fail(save);
        bool repeated = content.addParameter(nb, p);
        if (!literal("*"))
            return fail(save);
        bool continuation = false;
        bool literalPiece = false;
        for (;;) {
            const char* db = p;
            if (!oneOrMore(isDigit))
                break;
            if (std::string(db, p) != std::string(p - db, '0'))
                continuation = true;
            if (!literal("*")) {
                literalPiece = true;
                break;
            }
        }
        lwspRun();
        if (!literal("="))
            return fail(save);
        lwspRun();
        content.ignoreValues(repeated && !continuation);
        bool ok = literalPiece ? literalPieceValue() : extValue();
        content.ignoreValues(false);
        if (!ok)
            return fail(save);
        lwspRun();
        semicolons();
        return true;
    }

    // name*N="text" or name*N=text: a continuation piece without percent escapes.
    bool literalPieceValue()
    {
        const char* save = p;
        if (at('"')) {
            ++p;
            std::string text;
            while (p < end && *p != '"' && *p != 0) {
                if (*p == '\\' && p + 1 < end && p[1] != 0)
                    ++p;
                text += *p++;
            }
            if (!at('"'))
                return fail(save);
            ++p;
            content.addLiteralPiece(text);
            return true;
        }
        const char* b = p;
        if (!oneOrMore(isTokenByte))
            return false;
        content.addLiteralPiece(std::string(b, p));
        return true;
    }

    bool field()
    {
        const char* b = p;
        if (!oneOrMore(isTokenByte))
            return false;
        content.addField(b, p);
        for (;;) {
            if (extParameter() || parameter() || semicolons())
                continue;
            break;
        }
        lwspRun();
        return true;
    }
};

}  // namespace

bool parseField(const char* text, std::size_t length, ParsedField& result)
{
    result.first.clear();
    result.second.clear();
    if (text == nullptr)
        return false;
    Content content(result);
    Parser parser(text, text + length, content);
    parser.start();
    if (parser.p == text + length)
        return true;
    logger().debugExt("Parse field <%s> error on <%s>", std::string(text, length).c_str(),
                      std::string(parser.p, text + length).c_str());
    return false;
}

bool parseField(const char* text, ParsedField& result)
{
    return parseField(text, text ? std::strlen(text) : 0, result);
}

}  // namespace rfc2231
