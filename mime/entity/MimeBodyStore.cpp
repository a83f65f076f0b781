// Writing an entity back as MIME text, and laying out the part records of a windowed tree.
#include "mime/entity/MimeBody.h"

#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeCode.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The delimiter line before a part, or the close-delimiter line; false when it does not fit.
bool writeDelimiter(char* out, int size, int& written, const std::string& boundary, bool close)
{
    // The line is the boundary plus 6 bytes, or plus 8 when closing. For boundary "abc" that is 9
    // and 11 bytes, the same b + 6 and b + 8 that getLength and buildMsgInfo add.
    std::string line = "\r\n--" + boundary + (close ? "--\r\n" : "\r\n");
    // When the line does not fit, nothing is written and `written` stays as it was.
    if (size - written < static_cast<int>(line.size()))
        return false;
    std::memcpy(out + written, line.data(), line.size());
    written += static_cast<int>(line.size());
    return true;
}

// Before the first delimiter only: its leading CRLF is the CRLF already written, if any.
void shareCrlf(const char* out, int& written)
{
    // Stepping back over a trailing CRLF lets the delimiter's own leading CRLF overwrite it, so
    // the text carries one line break before the first delimiter, not two.
    if (written >= 2 && out[written - 2] == '\r' && out[written - 1] == '\n')
        written -= 2;
}

int clampSize(unsigned long long size)
{
    // Sizes above INT_MAX become INT_MAX, since the store methods count bytes in int.
    return size > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// The sum can count 2 bytes more than store writes, because the CRLF shared by shareCrlf is not
// subtracted. The string forms of store and storeEx trim to the count really written.
int CMimeBody::getLength() const
{
    long long length = CMimeHeader::getLength();
    // A decoded entity is measured by running its content through the coder, as store writes it.
    // Otherwise the loaded window counts as it is, or the raw length counts when the window is
    // empty.
    if (!m_bLiteLoad && m_loadMode == LoadDecoded) {
        if (m_content != nullptr) {
            std::unique_ptr<CMimeCodeBase> coder(createCoder());
            coder->SetInput(reinterpret_cast<const char*>(m_content), m_contentLength, true);
            length += coder->GetOutputLength();
        }
    } else {
        length += m_region.size() != 0 ? static_cast<long long>(m_region.size()) : m_rawLength;
    }
    if (!m_parts.empty()) {
        // Each part costs its opening delimiter (b + 6) plus its own length, and the close
        // delimiter adds b + 8 once.
        const long long b = static_cast<long long>(getBoundary().size());
        for (const CMimeBody* part : m_parts)
            length += b + 6 + part->getLength();
        length += b + 8;
    }
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

int CMimeBody::store(char* out, int size) const
{
    // A lite-loaded entity writes nothing and reports 0.
    if (m_bLiteLoad)
        return 0;
    int written = CMimeHeader::store(out, size);
    if (written <= 0)
        return written;
    if (m_content != nullptr) {
        std::unique_ptr<CMimeCodeBase> coder(createCoder());
        coder->SetInput(reinterpret_cast<const char*>(m_content), m_contentLength, true);
        // The content is encoded into the space after the header, and a negative coder result is
        // returned as the error.
        int n = coder->GetOutput(reinterpret_cast<unsigned char*>(out + written), size - written);
        if (n < 0)
            return n;
        written += n;
    }
    if (m_parts.empty())
        return written;
    const std::string boundary = getBoundary();
    if (boundary.empty())
        return -1;
    bool first = true;
    for (const CMimeBody* part : m_parts) {
        // When the rest cannot hold an opening delimiter, this part and the ones after it are left
        // out, and only the close delimiter is still tried.
        if (size - written < static_cast<int>(boundary.size()) + 6)
            break;
        if (first)
            shareCrlf(out, written);
        first = false;
        writeDelimiter(out, size, written, boundary, false);
        int r = part->store(out + written, size - written);
        if (r < 0)
            return r;
        written += r;
    }
    // When the close delimiter does not fit, writeDelimiter writes nothing and the count ends at
    // the last part.
    writeDelimiter(out, size, written, boundary, true);
    return written;
}

int CMimeBody::store(std::string& out) const
{
    // The buffer is sized by getLength, an upper bound of store's output. It is then cut to the
    // count returned, or emptied on 0 or an error.
    out.assign(static_cast<size_t>(getLength()), '\0');
    int r = store(&out[0], static_cast<int>(out.size()));
    out.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return r;
}

int CMimeBody::storeEx(char* out, unsigned long long capacity)
{
    // The record is reset first. Only the window branch below fills the lengths, and a decoded
    // entity goes through store with just this reset.
    m_msgInfo.children.clear();
    m_msgInfo.offset = 0;
    const int size = clampSize(capacity);
    if (m_loadMode == LoadDecoded)
        return store(out, size);
    int written = CMimeHeader::store(out, size);
    if (written <= 0)
        return written;
    // The window is copied raw, so it must fit whole in what is left after the header; otherwise
    // the result is -1.
    if (static_cast<uint64_t>(size - written) < m_region.size())
        return -1;
    if (m_region.isValid()) {
        m_msgInfo.headerLength = written;
        m_msgInfo.bodyLength = static_cast<int>(m_region.size());
        std::memcpy(out + written, m_region.data(), static_cast<size_t>(m_region.size()));
        written += static_cast<int>(m_region.size());
    }
    if (m_parts.empty()) {
        m_msgInfo.totalLength = written;
        return written;
    }
    const std::string boundary = getBoundary();
    if (boundary.empty())
        return -1;
    bool first = true;
    for (CMimeBody* part : m_parts) {
        if (size - written < static_cast<int>(boundary.size()) + 6)
            break;
        if (first)
            shareCrlf(out, written);
        first = false;
        writeDelimiter(out, size, written, boundary, false);
        int r = part->storeEx(out + written, static_cast<unsigned long long>(size - written));
        if (r < 0)
            return -1;
        // Set after the recursive call, because that call resets the part's offset to 0. The value
        // is the position of the part's header within this entity's text.
        part->m_msgInfo.offset = written;
        written += r;
    }
    writeDelimiter(out, size, written, boundary, true);
    m_msgInfo.totalLength = written;
    return written;
}

int CMimeBody::storeEx(std::string& out)
{
    out.assign(static_cast<size_t>(getLength()), '\0');
    int r = storeEx(&out[0], out.size());
    out.resize(r > 0 ? static_cast<size_t>(r) : 0);
    return r;
}

long long CMimeBody::buildMsgInfo()
{
    m_msgInfo.children.clear();
    m_msgInfo.offset = 0;
    long long position = CMimeHeader::getLength();
    if (m_region.isValid()) {
        m_msgInfo.headerLength = static_cast<int>(position);
        m_msgInfo.bodyLength = static_cast<int>(m_region.size());
        std::unique_ptr<CMimeCodeBase> coder(createCoder());
        coder->SetInput(m_region.data(), static_cast<int>(m_region.size()), false);
        m_msgInfo.decodedLength = coder->GetOutputLength();
        // For text and message entities the length is measured by really decoding into a throwaway
        // buffer, and the count produced replaces the coder's figure. Other entities keep the
        // coder's figure.
        const int media = getMediaType();
        if (media == MEDIA_TEXT || media == MEDIA_MESSAGE) {
            // Measured in a scratch buffer: the entity's own content stays as it is.
            std::vector<unsigned char> scratch;
            try {
                scratch.resize(static_cast<size_t>(m_msgInfo.decodedLength) + 4);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            int n = coder->GetOutput(scratch.data(), m_msgInfo.decodedLength);
            if (n < 0)
                return n;
            spendBudget(*coder, n, false);
            m_msgInfo.decodedLength = n;
            if (media == MEDIA_MESSAGE)
                gatherNestedRecords(m_region.data(), static_cast<int>(m_region.size()),
                                    m_msgInfo.headerLength, 1);
        } else if (m_content == nullptr) {
            // An entity whose content is not loaded takes the measured decoded length as its
            // content length.
            m_contentLength = m_msgInfo.decodedLength;
        }
        position += static_cast<long long>(m_region.size());
    }
    if (m_parts.empty()) {
        m_msgInfo.totalLength = static_cast<int>(position);
        return position;
    }
    const std::string boundary = getBoundary();
    if (boundary.empty())
        return -1;
    const char* window = m_region.data();
    const uint64_t windowSize = m_region.size();
    // The 2 bytes that shareCrlf takes back before the first delimiter are subtracted here too.
    // This applies when the window ends in CRLF, or, with no window, when the header ends the
    // text.
    if (!m_region.isValid() ||
        (windowSize > 1 && window[windowSize - 2] == '\r' && window[windowSize - 1] == '\n'))
        position -= 2;
    for (CMimeBody* part : m_parts) {
        // Advancing past the delimiter first makes the offset point at the part's header. With a
        // 100-byte header ending in CRLF, no window and boundary "abc", the first part starts at
        // 100 - 2 + 9 = 107.
        position += static_cast<long long>(boundary.size()) + 6;
        long long r = part->buildMsgInfo();
        if (r < 0)
            return -1;
        // Set after the call, which resets it to 0, and before the record is appended.
        part->m_msgInfo.offset = static_cast<int>(position);
        appendPartRecord(part->m_msgInfo);
        position += r;
    }
    position += static_cast<long long>(boundary.size()) + 8;
    m_msgInfo.totalLength = static_cast<int>(position);
    // The body length here covers everything after the header, the parts and delimiters included.
    m_msgInfo.bodyLength = m_msgInfo.totalLength - m_msgInfo.headerLength;
    return position;
}
