// Display names from header text: quoted strings unquoted, RFC 2047 encoded words decoded to
// UTF-8, everything else kept as plain pieces.
#include "mime/addresses/rfc5322_DisplayName.h"

#include "charset/CharsetConverter.h"
#include "mime/addresses/rfc5322_chars.h"
#include "mime/coders/MimeCode.h"

namespace rfc5322 {
namespace {

bool isBlank(char c) { return isWsp(static_cast<unsigned char>(c)); }
bool isLineSpace(char c) { return isBlank(c) || c == CR || c == LF; }

// RFC 2047 token byte: ASCII other than space, controls and the especials.
struct TokenTable {
    bool flags[256] = {};
    constexpr TokenTable()
    {
        for (int c = 0x21; c < 0x7F; ++c)
            flags[c] = true;
        const char* especials = "()<>@,;:\\\"/[]?.=";
        for (const char* p = especials; *p; ++p)
            flags[static_cast<unsigned char>(*p)] = false;
    }
};
constexpr TokenTable kToken;

bool isTokenChar(char c) { return kToken.flags[static_cast<unsigned char>(c)]; }

bool isEncodedTextChar(char c) { return isVchar(static_cast<unsigned char>(c)) && c != '?'; }

// The quotes of quoted strings removed and their quoted pairs resolved; comments never reach a
// display name (the address grammar turns them into single blanks).
std::string unquotedPhrase(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == DQUOTE)
            inside = !inside;
        else if (inside && c == '\\' && i + 1 < text.size())
            out += text[++i];
        else
            out += c;
    }
    return out;
}

class RunReader {
public:
    explicit RunReader(const std::string& text) : m_s(text), m_n(text.size()) {}

    // A text run: visible ASCII, blanks and line breaks, up to a "=?".
    size_t textRun(size_t i) const
    {
        size_t j = i;
        while (j < m_n) {
            char c = m_s[j];
            if (c == '=' && j + 1 < m_n && m_s[j + 1] == '?')
                break;
            if (!isVchar(static_cast<unsigned char>(c)) && !isLineSpace(c))
                break;
            ++j;
        }
        return j;
    }

    // "=?" token "?" token "?" encoded-text "?=", blanks tolerated inside (the word decoder
    // rejects such a word later). Returns the end, or `i` when there is no word here.
    size_t encodedWord(size_t i) const
    {
        if (m_s.compare(i, 2, "=?") != 0)
            return i;
        size_t j = element(i + 2, isTokenChar);
        if (j == 0 || !at(j, '?'))
            return i;
        j = element(j + 1, isTokenChar);
        if (j == 0 || !at(j, '?'))
            return i;
        j = element(j + 1, isEncodedTextChar);
        if (j == 0 || m_s.compare(j, 2, "?=") != 0)
            return i;
        return j + 2;
    }

    size_t lineSpace(size_t i) const
    {
        while (i < m_n && isLineSpace(m_s[i]))
            ++i;
        return i;
    }

private:
    bool at(size_t i, char c) const { return i < m_n && m_s[i] == c; }

    // Blanks, then one byte of the class, then bytes of the class or blanks; 0 when none.
    size_t element(size_t i, bool (*cls)(char)) const
    {
        while (i < m_n && isBlank(m_s[i]))
            ++i;
        if (i >= m_n || !cls(m_s[i]))
            return 0;
        while (i < m_n && (cls(m_s[i]) || isBlank(m_s[i])))
            ++i;
        return i;
    }

    const std::string& m_s;
    const size_t m_n;
};

std::string decodeWordBytes(char encoding, const std::string& encoded)
{
    if (encoding == 'B')
        return CMimeCodeBase64::DecodeString(encoded);
    std::string out(encoded.size(), '\0');
    int written = CMimeCodeQP::DecodeBytes(encoded.data(), static_cast<int>(encoded.size()),
                                           reinterpret_cast<unsigned char*>(&out[0]),
                                           static_cast<int>(out.size()), true);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

bool isWordElement(const std::string& s)
{
    for (char c : s)
        if (c == '?' || isLineSpace(c))
            return false;
    return !s.empty();
}

void toUpperAscii(std::string& s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
}

}  // namespace

void add_text::operator()(const char* first, const char* last) const
{
    m_parts.emplace_back(std::string(first, last));
}

void add_encoded_word::operator()(const char* first, const char* last) const
{
    std::string word(first, last), charset, text;
    if (DisplayName::decode(word, charset, text))
        m_parts.emplace_back(text, charset);
    else
        m_parts.emplace_back(word);
}

bool DisplayName::decode(const std::string& word, std::string& charset, std::string& text)
{
    text = word;
    if (word.size() < 9 || word.compare(0, 2, "=?") != 0 ||
        word.compare(word.size() - 2, 2, "?=") != 0)
        return false;
    const std::string inner = word.substr(2, word.size() - 4);
    size_t q1 = inner.find('?');
    size_t q2 = q1 == std::string::npos ? q1 : inner.find('?', q1 + 1);
    if (q2 == std::string::npos)
        return false;
    std::string name = inner.substr(0, q1);
    std::string encoding = inner.substr(q1 + 1, q2 - q1 - 1);
    std::string encoded = inner.substr(q2 + 1);
    if (!isWordElement(name) || !isWordElement(encoding) || !isWordElement(encoded))
        return false;
    toUpperAscii(name);
    toUpperAscii(encoding);
    // An RFC 2231 language suffix ("UTF-8*en") is no part of the charset name.
    name = name.substr(0, name.find('*'));
    charset = name;
    if (encoding != "B" && encoding != "Q")
        return false;
    std::string bytes = decodeWordBytes(encoding[0], encoded);
    text = charset == "UTF-8" ? bytes : charset::fromStringToString(bytes, charset, "UTF-8");
    return true;
}

bool DisplayName::decode(const std::string& header)
{
    m_parts.clear();
    const bool quoted = header.find(DQUOTE) != std::string::npos;
    const std::string unquoted = quoted ? unquotedPhrase(header) : std::string();
    const std::string& text = quoted ? unquoted : header;
    RunReader reader(text);
    const add_text addText(m_parts);
    const add_encoded_word addWord(m_parts);
    const char* base = text.data();
    const size_t n = text.size();
    size_t i = 0;
    bool afterWord = false;
    for (;;) {
        size_t blanks = i;
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        // Blanks between an encoded word and the plain text after it are that text's own.
        size_t from = afterWord ? blanks : i;
        size_t end = reader.textRun(i);
        if (end > i) {
            addText(base + from, base + end);
            i = end;
            afterWord = false;
            continue;
        }
        end = reader.encodedWord(i);
        if (end == i) {
            addText(base + from, base + n);
            break;
        }
        addWord(base + i, base + end);
        for (;;) {
            size_t next = reader.lineSpace(end);
            size_t wordEnd = next > end ? reader.encodedWord(next) : next;
            if (wordEnd == next)
                break;
            addWord(base + next, base + wordEnd);
            end = wordEnd;
        }
        i = end;
        afterWord = true;
    }
    m_text.clear();
    for (const Part& part : m_parts)
        m_text += part.text;
    return true;
}

}  // namespace rfc5322
