#include "drivers/plaintext/HtmlToText.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

typedef std::u16string_view Text;

// Tags that start a new line.
const Text kLineBreakTags[] = {u"<p>", u"<p ", u"<p\t", u"<tr",       u"<option",
                               u"<br", u"<li", u"<div", u"</select>", u"</table>"};

struct SkippedElement {
    Text open;
    Text close;
};

// Elements whose contents never reach the text, tested in this order.
const SkippedElement kSkippedElements[] = {{u"<noembed", u"</noembed>"},
                                           {u"<noscript", u"</noscript>"},
                                           {u"<object", u"</object>"},
                                           {u"<style", u"</style>"}};

// Link-carrying elements whose contents are skipped as well, once their link is taken. Embed,
// frame and frameset are not among them: no closing tag ever comes for those.
const SkippedElement kSkippedLinkElements[] = {
    {u"<applet", u"</applet>"}, {u"<iframe", u"</iframe>"}, {u"<script", u"</script>"}};

const Text kLinkSchemes[] = {u"http:", u"https:", u"ftp:"};

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// Named references by their whole text; a name repeated in the table keeps its first row.
class EntityIndex {
public:
    EntityIndex()
    {
        for (size_t i = 0; i < CHTMLToText::num_chars; ++i) {
            Text name(CHTMLToText::charset[i].name);
            m_codes.emplace(name, CHTMLToText::charset[i].code);
            m_longest = std::max(m_longest, name.size());
        }
    }

    // Every name ends at its only ";", so the one name that can match at a position is the text
    // up to the first ";" after it: the same answer as trying the rows in table order.
    bool find(Text rest, int32_t& code, size_t& length) const
    {
        size_t semicolon = rest.substr(0, m_longest).find(u';');
        if (semicolon == Text::npos)
            return false;
        auto found = m_codes.find(rest.substr(0, semicolon + 1));
        if (found == m_codes.end())
            return false;
        code = found->second;
        length = semicolon + 1;
        return true;
    }

private:
    std::unordered_map<Text, int32_t> m_codes;
    size_t m_longest = 0;
};

const EntityIndex& entityIndex()
{
    static const EntityIndex index;
    return index;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One pass of ProcessV2 over the input.
class Walker {
public:
    explicit Walker(Text in) : m_in(in) { m_out.reserve(in.size()); }

    std::u16string run()
    {
        size_t p = 0;
        while (p < m_in.size())
            p = m_in[p] == u'<' ? onTagStart(p) : onCharacter(p);
        return std::move(m_out);
    }

private:
    // Whether the input holds `prefix` at `at`. A look that would reach past the end matches
    // nothing, wherever it begins: a tag or attribute cut off by the end of the input is read
    // as far as the input goes.
    bool startsWith(size_t at, Text prefix) const
    {
        return at <= m_in.size() && m_in.substr(at, prefix.size()) == prefix;
    }

    bool startsWithNoCase(size_t at, Text prefix) const
    {
        if (at > m_in.size())
            return false;
        Text head = m_in.substr(at, prefix.size());
        return head.size() == prefix.size() &&
               std::equal(head.begin(), head.end(), prefix.begin(),
                          [](char16_t a, char16_t b) { return asciiLower(a) == asciiLower(b); });
    }

    // Positions are answered as the next one to examine.
    size_t onTagStart(size_t p)
    {
        if (m_awaited) {
            // Inside a skipped element nothing is copied, not even another tag.
            if (startsWithNoCase(p, *m_awaited)) {
                p += m_awaited->size();
                m_awaited = nullptr;
                return p;
            }
            return p + 1;
        }
        if (startsWith(p, u"</td>")) {
            m_afterCell = true;
            return p + 5;
        }
        if (m_afterCell && startsWith(p, u"<td")) {
            m_emit = false;
        } else {
            m_afterCell = false;
            m_emit = true;
        }
        const size_t n = m_in.size();
        if (p + 1 < n && (m_in[p + 1] == u' ' || m_in[p + 1] == u'\t')) {
            m_emit = true;
            m_out += m_in[p];
            m_out += m_in[p + 1];
            return p + 2;
        }
        if (p + 1 >= n || m_in[p + 1] == 0)
            return onCharacter(p);
        size_t tagEnd = p + 1;
        while (tagEnd < n && m_in[tagEnd] != u'>' && m_in[tagEnd] != u'<')
            ++tagEnd;
        onTag(p, tagEnd);
        if (tagEnd >= n)
            return n;
        return m_in[tagEnd] == u'>' ? tagEnd + 1 : tagEnd;
    }

    void onTag(size_t p, size_t tagEnd)
    {
        for (size_t i = 0; i < CHTMLToText::num_uri; ++i) {
            const HtmlUriTag& tag = CHTMLToText::uritag[i];
            if (startsWith(p, Text(tag.tag, tag.tagLength))) {
                takeLink(p, tagEnd, tag);
                awaitClose(p, kSkippedLinkElements);
                return;
            }
        }
        for (Text lineBreak : kLineBreakTags) {
            if (startsWith(p, lineBreak)) {
                m_out += u"\r\n";
                return;
            }
        }
        awaitClose(p, kSkippedElements);
    }

    template <size_t N>
    void awaitClose(size_t p, const SkippedElement (&elements)[N])
    {
        for (const SkippedElement& element : elements) {
            if (startsWith(p, element.open)) {
                m_awaited = &element.close;
                return;
            }
        }
    }

    size_t skipSpace(size_t at) const
    {
        while (at < m_in.size() && CHTMLToText::isSpace(m_in[at]))
            ++at;
        return at;
    }

    // The attribute is looked for at offsets from just after the prefix up to 50 from the "<",
    // within the tag; without it, the place the search stopped is tested for a link all the same.
    void takeLink(size_t p, size_t tagEnd, const HtmlUriTag& tag)
    {
        const Text attribute(tag.attribute, tag.attributeLength);
        size_t offset = tag.tagLength + 1;
        bool found = false;
        for (; offset <= 50 && p + offset < tagEnd; ++offset) {
            if (startsWith(p + offset, attribute)) {
                found = true;
                break;
            }
        }
        size_t at = p + offset;
        char16_t quote = u' ';
        if (found) {
            at = skipSpace(at + attribute.size());
            if (at < m_in.size() && m_in[at] == u'=') {
                at = skipSpace(at + 1);
                if (at < m_in.size() && (m_in[at] == u'"' || m_in[at] == u'\'')) {
                    quote = m_in[at];
                    ++at;
                }
            }
        }
        if (!std::any_of(std::begin(kLinkSchemes), std::end(kLinkSchemes),
                         [this, at](Text scheme) { return startsWith(at, scheme); }))
            return;
        size_t end = at;
        while (end < m_in.size() && !CHTMLToText::isUrlDelim(m_in[end]) && m_in[end] != quote)
            ++end;
        m_out += u' ';
        m_out.append(m_in.substr(at, end - at));
        m_out += u' ';
    }

    size_t onCharacter(size_t p)
    {
        if (m_awaited)
            return p + 1;
        const char16_t ch = m_in[p];
        if (!CHTMLToText::isSpace(ch))
            m_emit = true;
        if (ch == u'&') {
            if (p + 1 < m_in.size() && m_in[p + 1] == u'#')
                return onNumericReference(p);
            int32_t code = 0;
            size_t length = 0;
            if (entityIndex().find(m_in.substr(p), code, length)) {
                if (code <= 255)
                    m_out += static_cast<char16_t>(code);
                m_emit = false;
                return p + length;
            }
        }
        if (m_emit)
            m_out += ch;
        return p + 1;
    }

    // "&#" and two to four decimal digits (after any leading zeros) closed by ";" give one
    // Latin-1 character from 32 up; any other form is consumed up to its ";", blank or tab.
    size_t onNumericReference(size_t p)
    {
        m_emit = false;
        const size_t n = m_in.size();
        size_t at = p + 2;
        while (at < n && m_in[at] == u'0')
            ++at;
        size_t digits = 0;
        while (digits < 5 && at + digits < n && isDigit(m_in[at + digits]))
            ++digits;
        if (digits >= 2 && digits <= 4 && at + digits < n && m_in[at + digits] == u';') {
            int value = 0;
            for (size_t i = 0; i < digits; ++i)
                value = value * 10 + (m_in[at + i] - u'0');
            if (value >= 32 && value <= 255)
                m_out += static_cast<char16_t>(value);
            return at + digits + 1;
        }
        while (at < n && m_in[at] != u';' && m_in[at] != u' ' && m_in[at] != u'\t')
            ++at;
        return std::min(at + 1, n);
    }

    Text m_in;
    std::u16string m_out;
    bool m_emit = true;
    bool m_afterCell = false;
    const Text* m_awaited = nullptr;
};

}  // namespace

std::u16string CHTMLToText::ProcessV2(const std::u16string& html) const
{
    return Walker(html).run();
}

std::u16string CHTMLToText::Process(const std::u16string& html) const
{
    Text whole(html);
    return Walker(whole.substr(0, whole.find(char16_t(0)))).run();
}

std::u16string CHTMLToText::ProcessV3(const std::u16string& html) const
{
    std::u16string out;
    out.reserve(html.size());
    bool inTag = false;
    bool inEntity = false;
    bool lastCopiedBlank = false;
    for (char16_t ch : html) {
        bool copied = false;
        if (ch == u'<') {
            inTag = true;
        } else if (inTag) {
            inTag = ch != u'>';
        } else if (ch == u'&') {
            inEntity = true;
        } else if (inEntity) {
            inEntity = ch != u';' && ch != u'>';
        } else if (!(ch == u' ' && lastCopiedBlank)) {
            out += ch;
            copied = true;
        }
        lastCopiedBlank = copied && ch == u' ';
    }
    return out;
}

bool CHTMLToText::isUrlDelim(char16_t ch)
{
    switch (ch) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
        return true;
    default:
        return false;
    }
}

bool CHTMLToText::isSpace(char16_t ch)
{
    if (ch <= 0x20)
        return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
    switch (ch) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return ch >= 0x2000 && ch <= 0x200A;
    }
}

int CHTMLToText::wtoi(const char16_t* digits)
{
    unsigned value = 0;
    for (; digits && *digits; ++digits)
        value = value * 10u + (isDigit(*digits) ? static_cast<unsigned>(*digits - u'0') : 0u);
    return static_cast<int>(value);
}
