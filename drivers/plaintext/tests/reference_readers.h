// Careful readers of the plaintext_drv tests: the HTML converter, the RTF decoder and the
// declared-charset search written once more, plainly and step by step, with every look at the
// input checked against its end. The sweeps of test_short_inputs compare the driver's answers
// with theirs; they favour being obviously right over being fast.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charset/CharsetConverter.h"
#include "drivers/plaintext/HtmlToText.h"
#include "drivers/plaintext/RTFDecoder.h"

namespace plaintext_reference {

// ---- HTML ----

class HtmlReader {
public:
    // Only a reference to the input is kept, so the string must outlive the reader.
    explicit HtmlReader(const std::u16string& in) : m_in(in) {}

    // Each handler returns the next position to read and always moves past at least one unit, so
    // the loop ends. A '<' starts a tag; any other unit is text.
    std::u16string run()
    {
        size_t p = 0;
        while (p < m_in.size())
            p = m_in[p] == u'<' ? tagStart(p) : character(p);
        return m_out;
    }

private:
    // Whether the input holds `text` at `at`; a look past the end matches nothing.
    bool holds(size_t at, std::u16string_view text, bool anyCase = false) const
    {
        // Checking at against the size first keeps the subtraction from wrapping. With anyCase,
        // ASCII A to Z on both sides fold to lower case, so "</SCRIPT>" matches "</script>"; other
        // letters must match exactly.
        if (at > m_in.size() || m_in.size() - at < text.size())
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t a = m_in[at + i], b = text[i];
            if (anyCase) {
                a = (a >= u'A' && a <= u'Z') ? char16_t(a + 32) : a;
                b = (b >= u'A' && b <= u'Z') ? char16_t(b + 32) : b;
            }
            if (a != b)
                return false;
        }
        return true;
    }

    size_t tagStart(size_t p)
    {
        const size_t n = m_in.size();
        // While an element's content is skipped, only its closing tag, in any case, ends the skip;
        // every other '<' is passed one unit at a time.
        if (!m_closing.empty()) {
            if (holds(p, m_closing, true)) {
                const size_t next = p + m_closing.size();
                m_closing.clear();
                return next;
            }
            return p + 1;
        }
        if (holds(p, u"</td>")) {
            m_afterCell = true;
            return p + 5;
        }
        // A "<td" right after a closed cell turns output off until the next non-blank, so blanks
        // between cells are dropped; any other tag clears the mark and turns output on. Both
        // checks are case-sensitive.
        if (holds(p, u"<td") && m_afterCell) {
            m_emit = false;
        } else {
            m_afterCell = false;
            m_emit = true;
        }
        // A '<' followed by a blank or tab is not a tag: both units are copied as text.
        if (p + 1 < n && (m_in[p + 1] == u' ' || m_in[p + 1] == u'\t')) {
            m_emit = true;
            m_out += m_in[p];
            m_out += m_in[p + 1];
            return p + 2;
        }
        // A '<' at the very end or before a NUL is read as an ordinary character.
        if (p + 1 == n || m_in[p + 1] == 0)
            return character(p);
        // The tag runs to the next '>' or '<'; a '>' is consumed, but a '<' is left to start the
        // next tag. Example: in "<b<i>x" the tag "<b" stops at the second '<', which then reads
        // "<i>".
        size_t end = p + 1;
        while (end < n && m_in[end] != u'>' && m_in[end] != u'<')
            ++end;
        tag(p, end);
        return end < n && m_in[end] == u'>' ? end + 1 : end;
    }

    void tag(size_t p, size_t end)
    {
        // Link tags from the converter's table come first, matched case-sensitively; applet,
        // iframe and script also skip their content up to the closing tag.
        for (size_t i = 0; i < CHTMLToText::num_uri; ++i) {
            const HtmlUriTag& row = CHTMLToText::uritag[i];
            if (holds(p, std::u16string_view(row.tag, row.tagLength))) {
                link(p, end, row);
                for (const char16_t* element : {u"applet", u"iframe", u"script"})
                    if (holds(p, u"<" + std::u16string(element)))
                        m_closing = u"</" + std::u16string(element) + u">";
                return;
            }
        }
        // "<p>", "<p " and "<p\t" are listed apart so that longer tag names beginning with "<p" do
        // not break the line.
        for (const char16_t* lineBreak : {u"<p>", u"<p ", u"<p\t", u"<tr", u"<option", u"<br",
                                          u"<li", u"<div", u"</select>", u"</table>"}) {
            if (holds(p, lineBreak)) {
                m_out += u"\r\n";
                return;
            }
        }
        // These elements write nothing up to their closing tag; any tag not matched so far is
        // dropped without output.
        for (const char16_t* element : {u"noembed", u"noscript", u"object", u"style"}) {
            if (holds(p, u"<" + std::u16string(element))) {
                m_closing = u"</" + std::u16string(element) + u">";
                return;
            }
        }
    }

    void link(size_t p, size_t end, const HtmlUriTag& row)
    {
        const std::u16string_view attribute(row.attribute, row.attributeLength);
        // The attribute is sought from just past the tag name, at most 50 units in and only before
        // the tag's end; for a tag of length 2 that is offsets 3 to 50.
        size_t offset = row.tagLength + 1;
        bool found = false;
        while (offset <= 50 && p + offset < end) {
            if (holds(p + offset, attribute)) {
                found = true;
                break;
            }
            ++offset;
        }
        // Without the attribute, the scheme test is made where the search stopped; with it, blanks
        // around '=' and one opening quote are skipped.
        size_t at = p + offset;
        char16_t quote = u' ';
        if (found) {
            at = spaceFrom(at + attribute.size());
            if (at < m_in.size() && m_in[at] == u'=') {
                at = spaceFrom(at + 1);
                if (at < m_in.size() && (m_in[at] == u'"' || m_in[at] == u'\'')) {
                    quote = m_in[at];
                    ++at;
                }
            }
        }
        // Only values starting with http:, https: or ftp:, case-sensitively, are copied, wrapped
        // in one blank on each side.
        if (!holds(at, u"http:") && !holds(at, u"https:") && !holds(at, u"ftp:"))
            return;
        m_out += u' ';
        // The copy ends at a delimiter the converter defines or at the opening quote; an unquoted
        // value stops at a blank, since the quote stays ' '.
        while (at < m_in.size() && !CHTMLToText::isUrlDelim(m_in[at]) && m_in[at] != quote)
            m_out += m_in[at++];
        m_out += u' ';
    }

    size_t spaceFrom(size_t at) const
    {
        while (at < m_in.size() && CHTMLToText::isSpace(m_in[at]))
            ++at;
        return at;
    }

    size_t character(size_t p)
    {
        if (!m_closing.empty())
            return p + 1;
        const char16_t ch = m_in[p];
        // Any non-blank unit turns output on, so a state that turned it off only drops the blanks
        // before the next visible character.
        if (!CHTMLToText::isSpace(ch))
            m_emit = true;
        if (ch == u'&' && p + 1 < m_in.size() && m_in[p + 1] == u'#')
            return numeric(p);
        if (ch == u'&') {
            for (size_t i = 0; i < CHTMLToText::num_chars; ++i) {
                const std::u16string_view name = CHTMLToText::charset[i].name;
                // A named entity writes its code only when it fits in one byte (up to 255); either
                // way its name is consumed and output turns off, dropping the blanks after it.
                if (holds(p, name)) {
                    if (CHTMLToText::charset[i].code <= 255)
                        m_out += char16_t(CHTMLToText::charset[i].code);
                    m_emit = false;
                    return p + name.size();
                }
            }
        }
        if (m_emit)
            m_out += ch;
        return p + 1;
    }

    // Two to four digits after the zeros, then ";": one character from 32 to 255. Anything
    // else is read up to its ";", blank or tab, which goes with it.
    size_t numeric(size_t p)
    {
        m_emit = false;
        const size_t n = m_in.size();
        // Example: "&#0065;" skips the zero, reads 65 and writes 'A'; "&#9;" has one digit, so it
        // is consumed through its ';' with no output; "&#300;" is read whole but out of range and
        // writes nothing.
        size_t at = p + 2;
        while (at < n && m_in[at] == u'0')
            ++at;
        size_t digits = 0;
        while (at + digits < n && m_in[at + digits] >= u'0' && m_in[at + digits] <= u'9')
            ++digits;
        if (digits >= 2 && digits <= 4 && at + digits < n && m_in[at + digits] == u';') {
            int value = 0;
            for (size_t i = 0; i < digits; ++i)
                value = value * 10 + (m_in[at + i] - u'0');
            if (value >= 32 && value <= 255)
                m_out += char16_t(value);
            return at + digits + 1;
        }
        while (at < n && m_in[at] != u';' && m_in[at] != u' ' && m_in[at] != u'\t')
            ++at;
        // With no terminator, reading stops at the end of the input.
        return at < n ? at + 1 : n;
    }

    const std::u16string& m_in;
    std::u16string m_out;
    // Whether text units are copied; turned off after an entity, a numeric reference or between
    // cells, on again at the next non-blank.
    bool m_emit = true;
    bool m_afterCell = false;
    // The closing tag that ends the element being skipped; empty when nothing is skipped.
    std::u16string m_closing;
};

inline std::u16string html(const std::u16string& in) { return HtmlReader(in).run(); }

// ---- RTF ----

struct RtfAnswer {
    // 0 when the whole input parsed; otherwise the first error from parse().
    int code;
    std::string text;
};

class RtfReader {
public:
    RtfReader(const std::string& in, int maxDepth) : m_in(in), m_maxDepth(maxDepth) {}

    // The text is converted even after an early stop, so an answer can carry an error code
    // together with the text read before it.
    RtfAnswer run()
    {
        const int code = parse();
        return {code, result()};
    }

private:
    // Destination: Norm keeps characters, Skip drops them. Input: Text reads RTF syntax, Binary
    // takes a counted run of raw bytes, Hex builds one byte from two hex digits.
    enum { Norm, Skip };
    enum { Text, Binary, Hex };

    // Returns 1 for a '}' with no open group, 2 when a '{' would exceed maxDepth, 3 when groups
    // stay open at the end, 4 for a non-hex digit in Hex state, or the first non-zero code of a
    // keyword. Example with maxDepth 1: "{{" stops with 2 at the second brace.
    int parse()
    {
        int nibbles = 0;
        int hexByte = 0;
        while (m_pos < m_in.size()) {
            const int ch = static_cast<unsigned char>(m_in[m_pos++]);
            int code = 0;
            // Binary input bypasses all syntax: braces, backslashes and line ends are data.
            if (m_input == Binary) {
                code = character(ch);
            } else if (ch == '{') {
                if (static_cast<int>(m_saved.size()) >= m_maxDepth)
                    return 2;
                // A group saves destination and input state and restores them at its '}', so a
                // Skip set inside a group ends with it.
                m_saved.push_back({m_dest, m_input});
                m_input = Text;
            } else if (ch == '}') {
                if (m_saved.empty())
                    return 1;
                m_dest = m_saved.back().dest;
                m_input = m_saved.back().input;
                m_saved.pop_back();
            } else if (ch == '\\') {
                code = keyword();
            } else if (ch == '\r' || ch == '\n') {
            } else if (m_input == Text) {
                code = character(ch);
            } else {
                // Braces, backslashes and line ends are still handled above in Hex state, and the
                // digit count carries across them. Two digits such as "e9" make byte 0xE9, after
                // which input is back to Text.
                const char digit = static_cast<char>(ch);
                int value = -1;
                if (digit >= '0' && digit <= '9')
                    value = digit - '0';
                else if (digit >= 'a' && digit <= 'f')
                    value = digit - 'a' + 10;
                else if (digit >= 'A' && digit <= 'F')
                    value = digit - 'A' + 10;
                if (value < 0)
                    return 4;
                hexByte = hexByte * 16 + value;
                if (++nibbles == 2) {
                    code = character(hexByte & 0xFF);
                    nibbles = 0;
                    hexByte = 0;
                    m_input = Text;
                }
            }
            if (code != 0)
                return code;
        }
        return m_saved.empty() ? 0 : 3;
    }

    static bool letter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
    static bool digit(int ch) { return ch >= '0' && ch <= '9'; }

    // A non-letter after the backslash is a one-character name with no value (a NUL gives an empty
    // name); letters form a name, then an optional '-', digits, and one blank swallowed as the
    // delimiter. Input ending right after the backslash or the '-' gives 7.
    int keyword()
    {
        if (m_pos == m_in.size())
            return 7;
        const int first = static_cast<unsigned char>(m_in[m_pos++]);
        if (!letter(first))
            return translate(first == 0 ? std::string() : std::string(1, char(first)), 0, false);
        std::string name(1, char(first));
        while (m_pos < m_in.size() && letter(static_cast<unsigned char>(m_in[m_pos])))
            name += m_in[m_pos++];
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            if (++m_pos == m_in.size())
                return 7;
        }
        std::string digits;
        while (m_pos < m_in.size() && digit(static_cast<unsigned char>(m_in[m_pos])))
            digits += m_in[m_pos++];
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        int value = 0;
        if (!digits.empty()) {
            long long v = 0;
            // Only the first kMaxTokenLength digits count, and the 2^40 cap keeps the sum inside
            // long long before it is clamped to int; "3000000000" becomes INT_MAX when ten digits
            // are allowed.
            for (char d : digits.substr(0, CRTFDecoder::kMaxTokenLength))
                v = std::min(v * 10 + (d - '0'), 1LL << 40);
            v = negative ? -v : v;
            value = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
            // Only keywords with digits update this; the binary keyword takes it as its count, so
            // one without digits reuses an earlier keyword's value.
            m_lastValue = value;
        }
        return translate(name.substr(0, CRTFDecoder::kMaxTokenLength), value, !digits.empty());
    }

    int translate(const std::string& name, int value, bool hasValue)
    {
        const CRTFDecoder::SYM* row = nullptr;
        for (int i = 0; i < CRTFDecoder::isymMax && !row; ++i)
            if (name == CRTFDecoder::rgsymRtf[i].szKeyword)
                row = &CRTFDecoder::rgsymRtf[i];
        // The skip request is one-shot: it covers only the keyword right after the one that set
        // it, which is sent to Skip when the table lacks it.
        const bool skipUnknown = m_skipUnknown;
        m_skipUnknown = false;
        if (!row) {
            if (skipUnknown)
                m_dest = Skip;
            return 0;
        }
        switch (row->kwd) {
        case CRTFDecoder::kwdChar:
            return character(row->idx);
        case CRTFDecoder::kwdDest:
            m_dest = Skip;
            return 0;
        case CRTFDecoder::kwdProp:
            // The table's default is used when the row asks for it or no digits were given.
            return property(row->idx, row->fPassDflt || !hasValue ? row->dflt : value);
        case CRTFDecoder::kwdSpec:
            // The binary run starts even in a skipped destination; other special keywords are
            // ignored there. A special other than binary or hex arms the one-shot skip.
            if (row->idx == CRTFDecoder::ipfnBin) {
                m_input = Binary;
                m_binaryLeft = m_lastValue;
            } else if (m_dest == Skip) {
            } else if (row->idx == CRTFDecoder::ipfnHex) {
                m_input = Hex;
            } else {
                m_skipUnknown = true;
            }
            return 0;
        }
        return 5;
    }

    int property(int index, int value)
    {
        // Font charset 128 selects CP-932 before the Skip check, so it takes effect in a skipped
        // destination too.
        if (index == CRTFDecoder::ipropFcharset && value == 128)
            m_codePage = charset::getCharsetHandler("CP-932");
        if (m_dest == Skip)
            return 0;
        if (index == CRTFDecoder::ipropAnsiCpg)
            m_codePage = charset::getCharsetHandler("cp" + std::to_string(value));
        else if (index == CRTFDecoder::ipropUc && value == 2)
            m_wideOutput = true;
        else if (index == CRTFDecoder::ipropU)
            m_wide += char16_t(static_cast<unsigned>(value) & 0xFFFF);
        else if (index == CRTFDecoder::ipropLine)
            m_wide += u"\r\n";
        return 0;
    }

    int character(int ch)
    {
        // The count drops by one per byte and Text resumes at zero or below, so a count of 0 still
        // takes one byte raw and a count of 3 takes three.
        if (m_input == Binary && --m_binaryLeft <= 0)
            m_input = Text;
        if (m_dest == Skip)
            return 0;
        if (m_wideOutput && ch <= 32)
            m_wide += char16_t(ch);
        m_narrow += static_cast<char>(ch);
        return 0;
    }

    std::string result()
    {
        // A code page from the document wins; otherwise input starting with "{\rtf" is read as
        // CP1252. NUL units are dropped before UTF-8, and a failed conversion gives empty text.
        void* codePage = m_codePage;
        if (!codePage && m_in.compare(0, 5, "{\\rtf") == 0)
            codePage = charset::getCharsetHandler("CP1252");
        std::string out;
        if (codePage) {
            std::u16string wide = charset::toWStringH(m_narrow, codePage);
            std::u16string kept;
            for (char16_t unit : wide)
                if (unit != 0)
                    kept += unit;
            if (!charset::toString(kept, out, "UTF8"))
                out.clear();
        } else if (m_wideOutput && !m_narrow.empty()) {
            // With no code page but uc 2 set, the narrow bytes are read as wchar_t text. Otherwise
            // the text is empty: plain "hi" parses with 0 yet yields "".
            if (!charset::fromStringToString(m_narrow, "WCHAR_T", out, "UTF8"))
                out.clear();
        }
        return out;
    }

    struct Saved {
        int dest;
        int input;
    };

    const std::string& m_in;
    const int m_maxDepth;
    size_t m_pos = 0;
    // One entry per open group; its size is the depth that maxDepth bounds.
    std::vector<Saved> m_saved;
    int m_dest = Norm;
    int m_input = Text;
    bool m_skipUnknown = false;
    long m_binaryLeft = 0;
    int m_lastValue = 0;
    bool m_wideOutput = false;
    // Handler of the last code page the document chose; null until one is chosen.
    void* m_codePage = nullptr;
    std::string m_narrow;
    std::u16string m_wide;
};

inline RtfAnswer rtf(const std::string& in, int maxDepth = CRTFDecoder::kDefaultMaxDepth)
{
    return RtfReader(in, maxDepth).run();
}

// ---- Declared charset ----

// "charset" beginning within the first 301 positions (of data over 307 bytes) or anywhere it
// fits, the first "=" after it, an optional quote, then up to 49 bytes of value.
inline bool declaredCharset(const std::string& data, std::string& value)
{
    const size_t n = data.size();
    if (n < 7)
        return false;
    // Data over 307 bytes may hold "charset" starting at 0 to 300; shorter data at any start where
    // seven bytes fit, so 10 bytes allow starts 0 to 3.
    const size_t last = n > 307 ? 300 : n - 7;
    size_t start = std::string::npos;
    // Only the first "charset", matched case-sensitively, is used.
    for (size_t s = 0; s <= last && start == std::string::npos; ++s)
        if (data.compare(s, 7, "charset") == 0)
            start = s;
    if (start == std::string::npos)
        return false;
    size_t at = start + 7;
    // The '=' may lie any distance after it; with none the answer is false and value is left
    // untouched.
    while (at < n && data[at] != '=')
        ++at;
    if (at == n)
        return false;
    ++at;
    if (at < n && (data[at] == '"' || data[at] == '\''))
        ++at;
    value.clear();
    // The explicit length keeps the NUL in the terminators; the literal alone would end before it.
    const std::string ends("\"' \t\r\n>/;\0", 10);
    // Example: charset="utf-8"> gives utf-8. A terminator right away still returns true, with an
    // empty value.
    while (at < n && value.size() < 49 && ends.find(data[at]) == std::string::npos)
        value += data[at++];
    return true;
}

}  // namespace plaintext_reference
