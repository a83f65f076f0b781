#include "drivers/plaintext/RTFDecoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "charset/CharsetConverter.h"
#include "drivers/plaintext/CharsetDetector.h"
#include "drivers/plaintext/WideText.h"
#include "mime/MimeUtils.h"

namespace {

// Each decoder copies it when built, so a new limit reaches only later decoders; it is atomic so
// it may be set and read on different threads.
std::atomic<int> g_maxDepth{CRTFDecoder::kDefaultMaxDepth};

bool isAsciiLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool isDigit(int ch) { return ch >= '0' && ch <= '9'; }
// These are the bytes that ecRtfParse handles apart from text in normal reading, so a text run
// stops before any of them.
bool endsText(unsigned char ch)
{
    return ch == '{' || ch == '}' || ch == '\\' || ch == '\r' || ch == '\n';
}

// Keywords by text, each with the first row that holds it (the two empty keywords share one).
class KeywordIndex {
public:
    // emplace keeps an existing key, so a repeated keyword maps to its first row; the views point
    // into the static table strings.
    KeywordIndex()
    {
        for (int i = 0; i < CRTFDecoder::isymMax; ++i)
            m_rows.emplace(std::string_view(CRTFDecoder::rgsymRtf[i].szKeyword), i);
    }

    int find(const char* keyword) const
    {
        auto found = m_rows.find(std::string_view(keyword));
        return found == m_rows.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string_view, int> m_rows;
};

const KeywordIndex& keywordIndex()
{
    static const KeywordIndex index;
    return index;
}

// The value of a run of decimal digits, held at the int32 range.
int saturatedValue(const char* digits, bool negative)
{
    long long value = 0;
    for (; *digits; ++digits) {
        value = value * 10 + (*digits - '0');
        // Summing stops once past INT_MAX + 1, so the long long cannot overflow: "99999999999"
        // stops at 9999999999 and gives INT_MAX, and "2147483648" with a minus gives INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        return value > static_cast<long long>(INT_MAX) ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

void CRTFDecoder::setMaxDepth(int depth) { g_maxDepth = std::max(1, depth); }
int CRTFDecoder::maxDepth() { return g_maxDepth; }

CRTFDecoder::CRTFDecoder() : m_maxDepth(g_maxDepth) {}

// Frees the states of groups left open by an unmatched "{" or by an error inside a group.
CRTFDecoder::~CRTFDecoder()
{
    while (psave) {
        SAVE* next = psave->pNext;
        delete psave;
        psave = next;
    }
}

int CRTFDecoder::decode(const unsigned char* data, unsigned long long size)
{
    m_data = data;
    // A null pointer reads as empty input, and the parse then ends at once with ecOK.
    m_size = data ? size : 0;
    m_pos = 0;
    // Every text byte comes from at least one input byte: the text never outgrows this.
    m_narrow.reserve(static_cast<size_t>(m_size));
    return ecRtfParse();
}

int CRTFDecoder::readByte() { return m_data[m_pos++]; }
void CRTFDecoder::unreadByte() { --m_pos; }

template <class Accept>
size_t CRTFDecoder::readToken(char* kept, Accept accept)
{
    size_t count = 0;
    // The whole run is consumed but at most kMaxTokenLength bytes are stored: a 40-letter word
    // advances 40 bytes, keeps 31 and returns 40.
    while (!atEnd() && accept(m_data[m_pos])) {
        if (count < kMaxTokenLength)
            kept[count] = static_cast<char>(m_data[m_pos]);
        ++count;
        ++m_pos;
    }
    kept[std::min(count, kMaxTokenLength)] = '\0';
    return count;
}

int CRTFDecoder::ecRtfParse()
{
    int nibbles = 2;
    int hexByte = 0;
    while (!atEnd()) {
        if (cGroup < 0)
            return ecStackUnderflow;
        int ch = readByte();
        int ec = ecOK;
        // Binary data is tested first, so braces and backslashes inside it count as data.
        if (ris == risBin) {
            ec = ecParseChar(ch);
        } else if (ch == '{') {
            ec = ecPushRtfState();
        } else if (ch == '}') {
            ec = ecPopRtfState();
        } else if (ch == '\\') {
            ec = ecParseRtfKeyword();
        } else if (ch == 0x0d || ch == 0x0a) {
            // line ends of the file carry no text
        } else if (ris == risNorm) {
            ec = ecParseText(ch);
        } else if (ris == risHex) {
            int value = mime::hexDigitValue(static_cast<char>(ch));
            if (value < 0)
                return ecInvalidHex;
            // For "\'e9", 'e' gives 14 and '9' then makes (14 << 4) | 9 = 233, one byte handed to
            // ecParseChar before reading turns normal again.
            hexByte = (hexByte << 4) | value;
            if (--nibbles == 0) {
                ec = ecParseChar(hexByte);
                nibbles = 2;
                hexByte = 0;
                ris = risNorm;
            }
        } else {
            return ecAssertion;
        }
        if (ec != ecOK)
            return ec;
    }
    if (cGroup < 0)
        return ecStackUnderflow;
    // Groups still open at the end give ecUnmatchedBrace; an extra "}" has already stopped the
    // parse in ecPopRtfState.
    return cGroup > 0 ? ecUnmatchedBrace : ecOK;
}

// The run of plain bytes that starts with `first` as ecParseChar would take them one by one
// (groups, keywords and line ends end a run; none of them can change the state within it).
int CRTFDecoder::ecParseText(int first)
{
    // Wide output goes byte by byte because ecPrintChar then also copies bytes up to 32 into
    // m_wide.
    if (m_wideOutput)
        return ecParseChar(first);
    const unsigned long long start = m_pos - 1;
    while (!atEnd() && !endsText(m_data[m_pos]))
        ++m_pos;
    // The run is consumed even in a skipped destination, but it is kept only in rdsNorm.
    if (rds == rdsNorm)
        m_narrow.append(reinterpret_cast<const char*>(m_data + start),
                        static_cast<size_t>(m_pos - start));
    return ecOK;
}

int CRTFDecoder::ecPushRtfState()
{
    // With the default 1000, the 1000th nested "{" raises cGroup from 999 to 1000 and the 1001st
    // fails.
    if (cGroup >= m_maxDepth)
        return ecStackOverflow;
    SAVE* save = new (std::nothrow) SAVE;
    if (!save)
        return ecStackOverflow;
    save->pNext = psave;
    save->chp = chp;
    save->pap = pap;
    save->sep = sep;
    save->dop = dop;
    save->rds = rds;
    save->ris = ris;
    // The group starts in normal reading; its "}" restores the saved mode.
    ris = risNorm;
    psave = save;
    ++cGroup;
    return ecOK;
}

int CRTFDecoder::ecPopRtfState()
{
    if (!psave)
        return ecStackUnderflow;
    if (rds != psave->rds) {
        int ec = ecEndGroupAction(rds);
        if (ec != ecOK)
            return ec;
    }
    SAVE* save = psave;
    chp = save->chp;
    pap = save->pap;
    sep = save->sep;
    dop = save->dop;
    rds = save->rds;
    ris = save->ris;
    psave = save->pNext;
    delete save;
    --cGroup;
    return ecOK;
}

int CRTFDecoder::ecParseRtfKeyword()
{
    if (atEnd())
        return ecEndOfFile;
    char keyword[kMaxTokenLength + 1] = {};
    int ch = readByte();
    // A control symbol takes no parameter and no delimiter: "\{" finds the row that prints "{",
    // while an unknown one, such as a backslash before a line end, is dropped.
    if (!isAsciiLetter(ch)) {
        // A control symbol; a NUL byte makes the empty keyword, as a C string would.
        keyword[0] = static_cast<char>(ch);
        return ecTranslateKeyword(keyword, 0, false);
    }
    unreadByte();
    readToken(keyword, isAsciiLetter);
    bool negative = false;
    // A minus with no digits after it is consumed and gives no parameter, so "\b-x" acts as a bare
    // "\b".
    if (!atEnd() && m_data[m_pos] == '-') {
        negative = true;
        ++m_pos;
        if (atEnd())
            return ecEndOfFile;
    }
    char digits[kMaxTokenLength + 1] = {};
    bool fParam = readToken(digits, isDigit) > 0;
    int param = 0;
    if (fParam) {
        param = saturatedValue(digits, negative);
        // lParam keeps the last parameter any keyword had, and \bin reads it, a bare \bin
        // included.
        lParam = param;
    }
    // The blank that ends a control word belongs to it; any other byte is read again.
    if (!atEnd() && readByte() != ' ')
        unreadByte();
    return ecTranslateKeyword(keyword, param, fParam);
}

int CRTFDecoder::ecTranslateKeyword(const char* keyword, int param, bool fParam)
{
    // Every lookup clears the "\*" flag, so the flag covers only the next keyword: in
    // "{\*\generator x}" the unknown word makes the group a skipped destination.
    int isym = keywordIndex().find(keyword);
    if (isym < 0) {
        if (fSkipDestIfUnk)
            rds = rdsSkip;
        fSkipDestIfUnk = false;
        return ecOK;
    }
    fSkipDestIfUnk = false;
    const SYM& sym = rgsymRtf[isym];
    switch (sym.kwd) {
    case kwdProp:
        // A bare "\paperw" writes 12240 and "\b0" writes 0, while "\sbkpage7" writes 4 because
        // that row passes its default.
        if (sym.fPassDflt || !fParam)
            param = sym.dflt;
        return ecApplyPropChange(static_cast<IPROP>(sym.idx), param);
    case kwdChar:
        return ecParseChar(sym.idx);
    case kwdDest:
        return ecChangeDest(static_cast<IDEST>(sym.idx));
    case kwdSpec:
        return ecParseSpecialKeyword(static_cast<IPFN>(sym.idx));
    }
    return ecBadTable;
}

int CRTFDecoder::ecParseChar(int ch)
{
    // Counted in skipped destinations too, so their binary data is still consumed; with "\bin5"
    // the fifth byte brings cbBin to 0 and ends binary reading.
    if (ris == risBin && --cbBin <= 0)
        ris = risNorm;
    switch (rds) {
    case rdsSkip:
        return ecOK;
    case rdsNorm:
        return ecPrintChar(ch);
    }
    return ecAssertion;
}

int CRTFDecoder::ecPrintChar(int ch)
{
    // In wide output, bytes up to 32 (blank, tab, line feed) also reach m_wide; every byte reaches
    // m_narrow.
    if (m_wideOutput && ch <= 32)
        m_wide += static_cast<char16_t>(ch);
    m_narrow += static_cast<char>(ch);
    return ecOK;
}

int CRTFDecoder::ecEndGroupAction(RDS) { return ecOK; }

unsigned char* CRTFDecoder::propertyBlock(PROPTYPE prop)
{
    switch (prop) {
    case propChp:
        return reinterpret_cast<unsigned char*>(&chp);
    case propPap:
        return reinterpret_cast<unsigned char*>(&pap);
    case propSep:
        return reinterpret_cast<unsigned char*>(&sep);
    case propDop:
        return reinterpret_cast<unsigned char*>(&dop);
    }
    return nullptr;
}

int CRTFDecoder::ecApplyPropChange(IPROP iprop, int val)
{
    // Font tables stand in skipped destinations, so this choice is made there too.
    if (iprop == ipropFcharset && val == 128)
        m_codePage = charset::getCharsetHandler("CP-932");
    if (rds == rdsSkip)
        return ecOK;
    // "fcharset" and "line" have no row in the property table.
    if (iprop == ipropFcharset)
        return ecOK;
    if (iprop == ipropLine)
        return ecParseSpecialProperty(iprop, val);
    // ipropFcharset (29) and ipropLine (30) lie past the 29 rows, so they are handled above this
    // check.
    if (iprop < 0 || iprop >= ipropMax)
        return ecBadTable;
    const PROP& row = rgprop[iprop];
    unsigned char* block = propertyBlock(row.prop);
    switch (row.actn) {
    case actnByte:
        if (!block)
            return ecBadTable;
        block[row.offset] = static_cast<unsigned char>(val);
        return ecOK;
    case actnWord: {
        if (!block)
            return ecBadTable;
        int32_t word = val;
        std::memcpy(block + row.offset, &word, sizeof(word));
        return ecOK;
    }
    case actnSpec:
        return ecParseSpecialProperty(iprop, val);
    }
    return ecBadTable;
}

int CRTFDecoder::ecChangeDest(IDEST)
{
    rds = rdsSkip;
    return ecOK;
}

int CRTFDecoder::ecParseSpecialProperty(IPROP iprop, int val)
{
    switch (iprop) {
    case ipropPard:
        pap = PAP();
        return ecOK;
    case ipropPlain:
        chp = CHP();
        return ecOK;
    case ipropSectd:
        sep = SEP();
        return ecOK;
    case ipropAnsiCpg:
        // "\ansicpg1252" looks up "cp1252", and a bare "\ansicpg" takes the table's 1251.
        m_codePageName = "cp" + std::to_string(val);
        m_codePage = charset::getCharsetHandler(m_codePageName);
        return ecOK;
    case ipropLang:
        return ecOK;
    case ipropUc:
        if (val == 2)
            m_wideOutput = true;
        return ecOK;
    case ipropU:
        m_wide += static_cast<char16_t>(static_cast<unsigned>(val) & 0xFFFFu);
        return ecOK;
    case ipropLine:
        m_wide += u"\r\n";
        return ecOK;
    default:
        return ecBadTable;
    }
}

int CRTFDecoder::ecParseSpecialKeyword(IPFN ipfn)
{
    // \bin still acts in skipped destinations so that their binary data is counted out, not read
    // as braces and keywords.
    if (rds == rdsSkip && ipfn != ipfnBin)
        return ecOK;
    switch (ipfn) {
    case ipfnBin:
        ris = risBin;
        cbBin = lParam;
        return ecOK;
    case ipfnSkipDest:
        fSkipDestIfUnk = true;
        return ecOK;
    case ipfnHex:
        ris = risHex;
        return ecOK;
    }
    return ecBadTable;
}

void* CRTFDecoder::effectiveCodePage() const
{
    if (m_codePage)
        return m_codePage;
    static const char kRtfHead[] = "{\\rtf";
    const size_t headLength = sizeof(kRtfHead) - 1;
    // The first five bytes are compared exactly, so anything before "{\rtf" means no default.
    if (m_size >= headLength && std::memcmp(m_data, kRtfHead, headLength) == 0)
        return charset::getCharsetHandler("CP1252");
    return nullptr;
}

std::string CRTFDecoder::getUtf8Result()
{
    std::string out;
    bool converted = false;
    if (void* codePage = effectiveCodePage()) {
        // Without a NUL byte there is no U+0000 to drop: one pass from the code page to UTF-8
        // gives the same text as the pass through wide text.
        static void* const utf8 = charset::getCharsetHandler("UTF8");
        if (!m_wideOutput && m_narrow.find('\0') == std::string::npos) {
            converted = charset::fromStringToStringH(m_narrow, codePage, out, utf8);
        } else {
            // m_narrow is decoded to 16-bit text, its U+0000 units are removed, and the rest is
            // encoded as UTF-8.
            m_wide = charset::toWStringH(m_narrow, codePage);
            plaintext::dropNul(m_wide);
            converted = charset::toString(m_wide, out, "UTF8");
        }
    } else if (m_wideOutput && !m_narrow.empty()) {
        // Without a code page only wide output is converted, reading m_narrow as WCHAR_T.
        converted = charset::fromStringToString(m_narrow, "WCHAR_T", out, "UTF8");
    }
    if (!converted)
        out.clear();
    return out;
}

std::u16string CRTFDecoder::textUnicode()
{
    if (m_wideOutput)
        return m_wide;
    if (void* codePage = effectiveCodePage())
        return charset::toWStringH(m_narrow, codePage);
    // With no code page and no wide output, the charset is guessed from the bytes.
    return charset::toWString(m_narrow, charset::detect(m_narrow));
}
