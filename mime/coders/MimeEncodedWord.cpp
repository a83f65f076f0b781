/*
 * Turns a byte string into RFC 2047 encoded words and back again. AppendEncoded picks the Q or B
 * writer from the letter and charset given to SetEncoding. GetEncodeLength and Encode both build
 * the whole word string with it; GetEncodeLength does so only to measure it. A charset that is
 * empty or longer than kMaxCharsetLength makes the bytes pass through unchanged. Decode walks the
 * input, hands each "=?" to decodeWord and copies the text between words, and leaves the charset
 * and letter of the first word that passes the format check in the same members that encoding
 * reads.
 */
#include "mime/coders/MimeEncodedWord.h"

#include "charset/CharsetConverter.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Longest encoded word: "=?" charset "?X?" text "?=" stays within 75 characters.
const int kWordBudget = 68;

// Printable ASCII other than '=', '?' and '_' is written as itself in Q words. Space (0x20) lies
// below '!' and so is written as =XX.
bool isQLiteral(unsigned char c)
{
    return c >= '!' && c <= '~' && c != '=' && c != '?' && c != '_';
}

// Returns true for an empty range, so a zero-length chunk counts as white space.
bool allSpace(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (!CMimeChar::IsSpace(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

}  // namespace

void CMimeEncodedWord::SetEncoding(int letter, const char* charset)
{
    m_nEncoding = letter;
    // A null charset becomes empty, which makes AppendEncoded copy the bytes unchanged.
    m_strWordCharset = charset != nullptr ? charset : "";
}

void CMimeEncodedWord::AppendEncoded(const char* input, int length, std::string& out) const
{
    if (input == nullptr || length <= 0)
        return;
    if (!IsUsableCharset(m_strWordCharset)) {
        out.append(input, static_cast<size_t>(length));
        return;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(input);
    // Any letter other than 'q' or 'Q' selects B.
    if (mime::asciiLower(static_cast<char>(m_nEncoding)) == 'q')
        appendQ(bytes, length, out);
    else
        appendB(bytes, length, out);
}

// B words of at most (68 - n) text characters; a word never ends inside a character when the
// charset is known. When no whole character starts at the current place (bad or cut bytes),
// the word takes its full share anyway, so every word moves on.
void CMimeEncodedWord::appendB(const unsigned char* input, int length, std::string& out) const
{
    const int n = static_cast<int>(m_strWordCharset.size());
    // Base64 turns 3 bytes into 4 characters, so the text room (68 - n) is rounded down to whole
    // groups. For "UTF-8" (n = 5): 63 / 4 = 15 groups, so 45 bytes become 60 characters, and
    // "=?UTF-8?B?" + 60 + "?=" is 72 characters. At the largest usable n of 60 the share is 6
    // bytes.
    const int share = (kWordBudget - n) / 4 * 3;
    void* const handle = charset::getCharsetHandler(m_strWordCharset);
    unsigned char text[kWordBudget];
    int position = 0;
    for (;;) {
        int take = std::min(length - position, share);
        if (handle != nullptr) {
            // The whole-character count replaces the share only when it is positive; a result of 0
            // keeps the full share so that position still advances.
            const size_t whole = charset::getIntegrityBlock(
                reinterpret_cast<const char*>(input + position), static_cast<size_t>(take), handle);
            if (whole > 0)
                take = static_cast<int>(whole);
        }
        const int chars = CMimeCodeBase64::EncodeBytes(input + position, take, text,
                                                       static_cast<int>(sizeof(text)), false);
        out += "=?";
        out += m_strWordCharset;
        out += "?B?";
        out.append(reinterpret_cast<const char*>(text), static_cast<size_t>(chars));
        out += "?=";
        position += take;
        if (position >= length)
            return;
        // A single space separates consecutive words; none follows the last one.
        out += ' ';
    }
}

void CMimeEncodedWord::appendQ(const unsigned char* input, int length, std::string& out) const
{
    const int n = static_cast<int>(m_strWordCharset.size());
    // For "UTF-8" the budget is 63 text characters, giving a 75-character word at most.
    const int budget = kWordBudget - n;
    const std::string opening = "=?" + m_strWordCharset + "?Q?";
    out += opening;
    int used = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = input[i];
        const int cost = isQLiteral(c) ? 1 : 3;
        // A three-character =XX escape is never split across two words. The budget is at least 8,
        // so a fresh word always has room for it.
        if (used + cost > budget) {
            out += "?= ";
            out += opening;
            used = 0;
        }
        if (cost == 1) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            // The high and low nibbles index the table; for 0xC3 those are 0xC and 0x3.
            out += CMimeCodeQP::s_QPTable[c >> 4];
            out += CMimeCodeQP::s_QPTable[c & 0x0F];
        }
        used += cost;
    }
    out += "?=";
}

int CMimeEncodedWord::GetEncodeLength() const
{
    // Unusable charsets copy the input unchanged, so its length is already the answer;
    // non-positive lengths are returned as they are.
    if (m_nInputLength <= 0 || !IsUsableCharset(m_strWordCharset))
        return m_nInputLength;
    std::string words;
    // The words are built in full just to count them, and Encode builds them again.
    AppendEncoded(m_pInput, m_nInputLength, words);
    return ClampSize(words.size());
}

int CMimeEncodedWord::Encode(unsigned char* output, int room) const
{
    std::string words;
    AppendEncoded(m_pInput, m_nInputLength, words);
    return CopyOut(words.data(), words.size(), output, room);
}

bool CMimeEncodedWord::decodeWord(const char*& p, const char* end, unsigned char* output, int room,
                                  int& written)
{
    // p points at "=?", and the charset name runs up to the next '?'.
    const char* const charsetBegin = p + 2;
    const char* const mark = static_cast<const char*>(
        std::memchr(charsetBegin, '?', static_cast<size_t>(end - charsetBegin)));
    // The letter, its closing '?' and at least one byte of text must follow.
    if (mark == nullptr || end - mark < 4 || mark[2] != '?')
        return false;
    const char letter = mime::asciiLower(mark[1]);
    const char* const text = mark + 3;
    // With no closing "?=", the text runs to the end of the input.
    const char* const close =
        static_cast<const char*>(memmem(text, static_cast<size_t>(end - text), "?=", 2));
    const char* const textEnd = close != nullptr ? close : end;
    // The charset and letter are recorded before the letter is checked, so a word with an unknown
    // letter can still set them.
    if (m_strWordCharset.empty()) {
        m_strWordCharset.assign(charsetBegin, mark);
        m_nEncoding = letter;
    }
    if (letter != 'b' && letter != 'q')
        return false;
    const int textLength = static_cast<int>(textEnd - text);
    // Decoded bytes go after those already written, limited to the room that is left.
    if (letter == 'b')
        written += CMimeCodeBase64::DecodeBytes(text, textLength, output + written, room - written);
    else
        written +=
            CMimeCodeQP::DecodeBytes(text, textLength, output + written, room - written, true);
    // Consumption moves past the "?=", or to the end when it was missing.
    p = close != nullptr ? close + 2 : end;
    return true;
}

int CMimeEncodedWord::Decode(unsigned char* output, int room)
{
    // Cleared so that the first word decoded sets the charset again.
    m_strWordCharset.clear();
    const char* const begin = m_pInput;
    const char* const end = begin + m_nInputLength;
    const char* p = begin;
    int written = 0;
    while (p < end && written < room) {
        // A "=?" that fails as a word falls through and is copied as plain text.
        if (end - p >= 2 && p[0] == '=' && p[1] == '?' && decodeWord(p, end, output, room, written))
            continue;
        // Plain text up to the next "=?" searched from the second byte on.
        const char* next =
            static_cast<const char*>(memmem(p + 1, static_cast<size_t>(end - p - 1), "=?", 2));
        const char* const chunkEnd = next != nullptr ? next : end;
        // A chunk of only white space is dropped unless it begins the input. For example,
        // "=?a?Q?x?= =?a?Q?y?=" gives "xy", while text before, between or after words that holds
        // other bytes is kept whole.
        if (p == begin || !allSpace(p, chunkEnd)) {
            // Copying stops at the room, and the loop then ends because written reaches room.
            const int count = static_cast<int>(std::min<ptrdiff_t>(chunkEnd - p, room - written));
            std::memcpy(output + written, p, static_cast<size_t>(count));
            written += count;
        }
        p = chunkEnd;
    }
    return written;
}
