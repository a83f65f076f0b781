/*
 * Encodes and decodes header values. FindSymbol splits the value into runs at specials or at the
 * current delimiter. Runs with non-ASCII bytes become encoded words in B or Q, as SelectEncoding
 * picks, and the stop byte follows each run unchanged. ColumnFolder wraps long lines, and
 * subclasses add hard CR LF TAB breaks after their folding characters. SetInput and SetCharset
 * re-run internalEncode so m_strOutput holds the prepared value that GetEncodeLength reports;
 * unfold clears it, so it must come before them. Decoding goes through CMimeEncodedWord and then
 * unfolds when auto folding is on.
 */
#include "mime/coders/MimeFieldCode.h"

#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeEncodedWord.h"

#include <algorithm>
#include <cstring>

namespace {

const int kMaxColumn = 75;
const char kFold[] = "\r\n\t";

// Appends text with column folding: a line that passes 75 columns breaks with CR LF TAB
// before its last white space, which then begins the continuation line.
class ColumnFolder {
public:
    explicit ColumnFolder(std::string& out) : m_out(out) {}

    void append(const std::string& run)
    {
        for (const char c : run) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '\r' || c == '\n') {
                // CR or LF restarts the line: the increment after appending brings the column to
                // 0, and the old fold point is forgotten.
                m_column = -1;
                m_foldAt = std::string::npos;
            } else if (CMimeChar::IsSpace(u) && m_column > 0) {
                // White space at column 0 is never a fold point, so a break cannot leave an empty
                // line.
                m_foldAt = m_out.size();
            }
            // The break is checked before c is appended. When c is the white space just recorded,
            // the break goes right before it. Without any fold point the line runs past 75
            // unbroken.
            if (m_column > kMaxColumn && m_foldAt != std::string::npos) {
                const size_t moved = m_out.size() - m_foldAt;
                m_out.insert(m_foldAt, kFold);
                // The text after the fold point moves to the new line after the TAB. If 10 bytes
                // moved, the column becomes 11 before c is added.
                m_column = static_cast<int>(moved) + 1;
                m_foldAt = std::string::npos;
            }
            m_out += c;
            ++m_column;
        }
    }

    // A break after a folding character: the next line starts after the TAB.
    void breakLine()
    {
        // Written straight to the output whether or not column folding is on, and it resets the
        // folder's line state.
        m_out += kFold;
        m_foldAt = std::string::npos;
        m_column = 1;
    }

private:
    std::string& m_out;
    int m_column = 0;
    size_t m_foldAt = std::string::npos;
};

}  // namespace

void CFieldCodeBase::SetInput(const char* input, int length, bool encoding)
{
    CMimeCodeBase::SetInput(input, length, encoding);
    // The value is prepared at once, so GetEncodeLength is right straight after SetInput.
    internalEncode();
}

void CFieldCodeBase::SetCharset(const char* charset)
{
    m_strFieldCharset = charset != nullptr ? charset : "";
    internalEncode();
}

void CFieldCodeBase::unfold(bool on)
{
    m_bUnfold = on;
    m_strOutput.clear();
}

void CFieldCodeBase::internalEncode()
{
    m_strOutput.clear();
    // Decoding input leaves no prepared output.
    if (m_pInput != nullptr && m_nInputLength > 0 && m_bEncoding)
        m_strOutput = encodeValue();
}

int CFieldCodeBase::Encode(unsigned char* output, int room) const
{
    // The prepared value is empty after unfold or for empty input; the value is then encoded again
    // on each call.
    if (!m_strOutput.empty())
        return CopyOut(m_strOutput.data(), m_strOutput.size(), output, room);
    const std::string value = encodeValue();
    return CopyOut(value.data(), value.size(), output, room);
}

std::string CFieldCodeBase::encodeValue() const
{
    // With no field charset the global one is used.
    std::string charset =
        m_strFieldCharset.empty() ? CMimeEnvironment::GetGlobalCharset() : m_strFieldCharset;
    // An unusable charset means runs are copied raw instead of encoded.
    if (!CMimeEncodedWord::IsUsableCharset(charset))
        charset.clear();
    // Without a charset or auto folding, the value is returned unchanged, with no breaks after
    // folding characters either.
    if (charset.empty() && !CMimeEnvironment::AutoFolding())
        return std::string(m_pInput, static_cast<size_t>(m_nInputLength));

    const bool columnFolding = CMimeEnvironment::AutoFolding() && !m_bUnfold;
    std::string out;
    ColumnFolder folder(out);
    // The delimiter state carries from one run to the next, so a comment or quoted string that
    // opens in one run closes in a later one.
    int delimiter = GetDelimeter();
    const char* rest = m_pInput;
    int left = m_nInputLength;
    while (left > 0) {
        int nonAscii = 0;
        const int length = FindSymbol(rest, left, delimiter, nonAscii);
        std::string run;
        if (nonAscii > 0 && !charset.empty()) {
            CMimeEncodedWord word;
            word.SetEncoding(SelectEncoding(length, nonAscii), charset.c_str());
            word.AppendEncoded(rest, length, run);
        } else {
            run.assign(rest, static_cast<size_t>(length));
        }
        // The byte that stopped the scan is appended unencoded after its run.
        const bool stopped = length < left;
        if (stopped)
            run += rest[length];
        if (columnFolding)
            folder.append(run);
        else
            out += run;
        const int consumed = length + (stopped ? 1 : 0);
        rest += consumed;
        left -= consumed;
        // After a folding character, the white space that follows is skipped and CR LF TAB starts
        // the next line; no break is added when nothing is left. For example, "a, b" in an address
        // field becomes "a,", CR LF TAB, then "b".
        if (stopped && IsFoldingChar(rest[-1])) {
            while (left > 0 && CMimeChar::IsSpace(static_cast<unsigned char>(*rest))) {
                ++rest;
                --left;
            }
            if (left > 0)
                folder.breakLine();
        }
    }
    return out;
}

int CFieldCodeBase::Decode(unsigned char* output, int room)
{
    CMimeEncodedWord word;
    word.SetInput(m_pInput, m_nInputLength, false);
    // The buffer is the size of the input, because decoded words and copied text are never longer
    // than the input.
    std::string text(static_cast<size_t>(m_nInputLength), '\0');
    const int written = word.GetOutput(reinterpret_cast<unsigned char*>(&text[0]), m_nInputLength);
    // A negative result is treated as nothing written.
    text.resize(static_cast<size_t>(std::max(written, 0)));
    // This is the first word's charset, or empty when the value had no words.
    m_strFieldCharset = word.GetCharset();
    if (CMimeEnvironment::AutoFolding())
        UnfoldField(text);
    return CopyOut(text.data(), text.size(), output, room);
}

void CFieldCodeBase::UnfoldField(std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Only the CR LF pair folds. For example, "a\r\n\tb" becomes "a b", while a lone CR or LF
        // is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            i += 2;
            while (i < text.size() && CMimeChar::IsSpace(static_cast<unsigned char>(text[i])))
                ++i;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    text.swap(out);
}

// Stops at the byte equal to the current delimiter (which resets it), or, outside a comment,
// angle address or quoted string, at a special ('(' , '<' and '"' open one). The text coder's
// delimiter 255 matches no byte, so its value is one run.
int CFieldCodeBase::FindSymbol(const char* text, int length, int& delimiter, int& nonAscii) const
{
    nonAscii = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (CMimeChar::IsNonAscii(c))
            ++nonAscii;
        // Inside a comment, angle address or quoted string, only the closing byte ends the run,
        // and specials are ignored until then.
        if (delimiter < 0x80 && c == delimiter) {
            delimiter = 0;
            return i;
        }
        if (delimiter == 0 && CMimeChar::IsSpecial(c)) {
            // An opener sets the closer to wait for; any other special ends the run and leaves the
            // state at 0.
            delimiter = c == '(' ? ')' : c == '<' ? '>' : c == '"' ? '"' : 0;
            return i;
        }
    }
    // Non-ASCII bytes are counted only up to the stop byte, which is not part of the run.
    return length;
}

int CFieldCodeBase::SelectEncoding(int length, int nonAscii) const
{
    // B is chosen when its length 4 * ceil(length / 3) beats the Q estimate, which counts each
    // non-ASCII byte as three characters, and when over a fifth of the bytes are non-ASCII. For
    // example, length 9 with 6 non-ASCII gives 12 < 21, so B; length 10 with 1 gives 16 < 12,
    // which fails, so Q.
    return (4 * ((length + 2) / 3) < length + 2 * nonAscii && length < 5 * nonAscii) ? 'B' : 'Q';
}

// ---- X- fields ----

void CFieldCodeX::SetInput(const char* input, int length, bool encoding)
{
    // With a charset set, X- fields behave like any other field.
    if (!m_strFieldCharset.empty()) {
        CFieldCodeBase::SetInput(input, length, encoding);
        return;
    }
    CMimeCodeBase::SetInput(input, length, encoding);
    // Any stale prepared value is dropped, since plain copying needs none.
    m_strOutput.clear();
}

int CFieldCodeX::GetEncodeLength() const
{
    // The choice is made at call time, so a charset set after SetInput still switches to the
    // encoding path.
    return m_strFieldCharset.empty() ? CMimeCodeBase::GetEncodeLength()
                                     : CFieldCodeBase::GetEncodeLength();
}

int CFieldCodeX::Encode(unsigned char* output, int room) const
{
    return m_strFieldCharset.empty() ? CMimeCodeBase::Encode(output, room)
                                     : CFieldCodeBase::Encode(output, room);
}

int CFieldCodeX::Decode(unsigned char* output, int room)
{
    return m_strFieldCharset.empty() ? CMimeCodeBase::Decode(output, room)
                                     : CFieldCodeBase::Decode(output, room);
}
