/*
 * Keeps a per-request count of the UTF-8 bytes the reply may still take. append adds pieces to a
 * string and fit trims a whole string, each lowering the count and cutting with utf8Prefix when
 * the text is longer than what is left. stop then zeroes the count, logs one warning and makes
 * takesMore false. inflation hands out one shared decode budget, capped at each call to the bytes
 * left.
 */
#include "drivers/plaintext/TextBudget.h"

#include <atomic>

#include "drivers/plaintext/PlaintextLog.h"
#include "mime/MimeEnvironment.h"
#include "mime/entity/MimeDecodeBudget.h"

namespace plaintext {
namespace {

std::atomic<uint64_t> g_maxBytes{TextBudget::kDefaultMaxBytes};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character a lead byte begins; 1 for any byte that begins none.
size_t sequenceLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

}  // namespace

// If the byte at limit starts a character, the cut is already on a boundary; otherwise the code
// looks back up to three bytes for the lead. For "a\xC3\xA9" with limit 2, the lead 0xC3 at 1
// begins a 2-byte character, so the result is 1.
size_t utf8Prefix(std::string_view text, size_t limit)
{
    if (limit >= text.size())
        return text.size();
    if (!isContinuation(static_cast<unsigned char>(text[limit])))
        return limit;
    for (size_t back = 1; back <= 3 && back <= limit; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[limit - back]);
        if (!isContinuation(byte))
            return sequenceLength(byte) > back ? limit - back : limit;
    }
    return limit;
}

void TextBudget::setMaxBytes(uint64_t bytes) { g_maxBytes = bytes; }
uint64_t TextBudget::maxBytes() { return g_maxBytes; }

TextBudget::TextBudget() : TextBudget(g_maxBytes) {}
TextBudget::TextBudget(uint64_t bytes) : m_limit(bytes), m_left(bytes) {}
TextBudget::~TextBudget() = default;

void TextBudget::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_left = 0;
    logger().warningExt("text of the reply cut at max_text_bytes (%llu bytes); the rest of the "
                        "request is not converted",
                        static_cast<unsigned long long>(m_limit));
}

void TextBudget::append(std::string& text, std::string_view piece)
{
    if (m_stopped)
        return;
    if (piece.size() <= m_left) {
        text.append(piece);
        m_left -= piece.size();
        return;
    }
    text.append(piece.substr(0, utf8Prefix(piece, static_cast<size_t>(m_left))));
    stop();
}

std::string TextBudget::fit(std::string text)
{
    if (text.size() > m_left) {
        text.resize(utf8Prefix(text, static_cast<size_t>(m_left)));
        stop();
        return text;
    }
    m_left -= text.size();
    return text;
}

bool TextBudget::takesMore()
{
    // Reaching exactly zero also stops the budget, so a reply that fills it logs the warning
    // before any more work.
    if (m_left == 0)
        stop();
    return !m_stopped;
}

std::shared_ptr<mime::DecodeBudget> TextBudget::inflation()
{
    if (!m_inflation)
        m_inflation = std::make_shared<mime::DecodeBudget>(CMimeEnvironment::GetMaxInflatedSize(),
                                                           "max_inflated, max_text_bytes");
    m_inflation->cap(static_cast<size_t>(m_left));
    return m_inflation;
}

}  // namespace plaintext
