// Reading and replacing an entity's content: decoded from the buffer in load mode 2, decoded
// from the raw window each time in any other mode.
#include "mime/entity/MimeBody.h"

#include "Common/files/FileMapping.h"
#include "Common/files/WholeFile.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeCode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

// Decodes the raw window into `out` through a fresh coder; the window's content is left as stored.
// A negative length from the coder, before or during output, returns false with `out` empty.
bool CMimeBody::decodeWindow(std::string& out) const
{
    std::unique_ptr<CMimeCodeBase> coder(createCoder());
    coder->SetInput(m_region.data(), static_cast<int>(m_region.size()), false);
    int room = coder->GetOutputLength();
    if (room < 0)
        return false;
    // One byte more than the coder reports, so `&out[0]` points into a real buffer even when
    // `room` is 0; the string is cut back to the decoded size below.
    out.assign(static_cast<size_t>(room) + 1, '\0');
    int n = coder->GetOutput(reinterpret_cast<unsigned char*>(&out[0]), room);
    if (n < 0) {
        out.clear();
        return false;
    }
    // With `copyOnly` false the budget is charged only when the coder inflates; a plain base64 or
    // quoted-printable decode costs nothing.
    spendBudget(*coder, n, false);
    out.resize(static_cast<size_t>(n));
    return true;
}

// With a window this is the stored (encoded) size as it sits in the file; otherwise the coder is
// asked how long the decoded buffer becomes once encoded again.
int CMimeBody::getContentRFC822Length() const
{
    if (m_region.isValid())
        return static_cast<int>(m_region.size());
    std::unique_ptr<CMimeCodeBase> coder(createCoder());
    coder->SetInput(reinterpret_cast<const char*>(m_content), m_contentLength, true);
    return coder->GetOutputLength();
}

int CMimeBody::storeBodyToString(std::string& text) const
{
    // A non-empty window is copied verbatim. An empty or invalid one falls through to encoding the
    // decoded buffer, which gives an empty string and 0 when there is no buffer or the coder
    // reports no output.
    if (m_region.isValid() && m_region.size() != 0) {
        text.assign(m_region.data(), static_cast<size_t>(m_region.size()));
        return static_cast<int>(text.size());
    }
    text.clear();
    if (m_content == nullptr)
        return 0;
    std::unique_ptr<CMimeCodeBase> coder(createCoder());
    coder->SetInput(reinterpret_cast<const char*>(m_content), m_contentLength, true);
    int room = coder->GetOutputLength();
    if (room <= 0)
        return 0;
    text.assign(static_cast<size_t>(room), '\0');
    int n = coder->GetOutput(reinterpret_cast<unsigned char*>(&text[0]), room);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return static_cast<int>(text.size());
}

int CMimeBody::setText(const char* text, int length)
{
    if (text == nullptr)
        return -1;
    // A length of 0 means a NUL-terminated string. The clamp to INT_MAX - 4 keeps `length + 4`
    // below from overflowing int.
    if (length == 0)
        length = static_cast<int>(std::min<size_t>(std::strlen(text), INT_MAX - 4));
    if (length < 0 || length > INT_MAX - 4)
        return -1;
    // A windowed entity gets its new window first, so that a failure leaves it as it was.
    Utils::Files::MappedRegionPart window;
    int encodedLength = 0;
    const bool windowed = m_region.isValid();
    // The new encoded content is written into an anonymous pagefile mapping sized by the coder.
    // Every failure here returns -1 before the decoded buffer or `m_region` is touched.
    if (windowed) {
        std::unique_ptr<CMimeCodeBase> coder(createCoder());
        coder->SetInput(text, length, true);
        int room = coder->GetOutputLength();
        if (room > 0) {
            Utils::Files::FileMapping mapping;
            if (!mapping.openInPagefile(static_cast<unsigned>(room),
                                        Utils::Files::FileMapping::ReadWriteAll))
                return -1;
            Utils::Files::MappedRegion region =
                mapping.region(0, 0, Utils::Files::FileMapping::ReadWriteAll);
            if (!region.isValid())
                return -1;
            encodedLength = coder->GetOutput(reinterpret_cast<unsigned char*>(region.data()), room);
            if (encodedLength < 0)
                return -1;
            window = region.regionPart(0, static_cast<unsigned>(encodedLength));
        }
    }
    // Four bytes beyond the text hold the NUL written after it; the same slack is used by every
    // caller of allocateBuffer in these files.
    if (!allocateBuffer(length + 4))
        return -1;
    std::memcpy(m_content, text, static_cast<size_t>(length));
    m_content[length] = 0;
    m_contentLength = length;
    // The window and raw length are swapped in only after the buffer succeeded, so the decoded and
    // encoded forms change together.
    if (windowed) {
        m_region = window;
        m_rawLength = encodedLength;
    }
    return length;
}

int CMimeBody::getText(char* out, int size) const
{
    if (out == nullptr || size <= 0)
        return 0;
    // In decoded mode at most `size` bytes are copied and no terminator is added, unlike the
    // window path below.
    if (m_loadMode == LoadDecoded) {
        if (m_content == nullptr)
            return 0;
        int n = std::min(size, m_contentLength);
        std::memcpy(out, m_content, static_cast<size_t>(n));
        return n;
    }
    if (!m_region.isValid())
        return 0;
    std::unique_ptr<CMimeCodeBase> coder(createCoder());
    coder->SetInput(m_region.data(), static_cast<int>(m_region.size()), false);
    int room = std::min(size, coder->GetOutputLength());
    int n = coder->GetOutput(reinterpret_cast<unsigned char*>(out), room);
    spendBudget(*coder, n, false);
    // The terminator is written only when it fits after the decoded bytes: with `size` 10 and 10
    // bytes decoded, none is added.
    if (n >= 0 && n < size)
        out[n] = '\0';
    return n;
}

int CMimeBody::getText(std::string& text) const
{
    if (m_loadMode == LoadDecoded) {
        if (m_content == nullptr)
            return 0;
        text.assign(reinterpret_cast<const char*>(m_content), static_cast<size_t>(m_contentLength));
        return m_contentLength;
    }
    if (!m_region.isValid())
        return 0;
    std::string decoded;
    if (!decodeWindow(decoded))
        return 0;
    text.swap(decoded);
    return static_cast<int>(text.size());
}

boost::shared_ptr<IBuffer> CMimeBody::getData() const
{
    const unsigned char* bytes = nullptr;
    size_t count = 0;
    std::string decoded;
    if (m_loadMode == LoadDecoded) {
        if (m_content == nullptr)
            return boost::shared_ptr<IBuffer>();
        bytes = m_content;
        count = static_cast<size_t>(m_contentLength);
    } else if (m_region.isValid()) {
        // The result of decodeWindow is not checked. A window that cannot be decoded leaves
        // `decoded` empty, so the caller gets an empty buffer, not a null pointer.
        decodeWindow(decoded);
        bytes = reinterpret_cast<const unsigned char*>(decoded.data());
        count = decoded.size();
    } else {
        return boost::shared_ptr<IBuffer>();
    }
    boost::shared_ptr<Utils::FixedBuffer> buffer(new Utils::FixedBuffer(count));
    if (count != 0)
        std::memcpy(buffer->buffer(), bytes, count);
    return buffer;
}

boost::shared_ptr<binary_buffer> CMimeBody::getBinaryData() const
{
    boost::shared_ptr<binary_buffer> buffer;
    if (m_loadMode == LoadDecoded) {
        if (m_content == nullptr)
            return buffer;
        buffer.reset(new binary_buffer(static_cast<size_t>(m_contentLength)));
        if (m_contentLength > 0)
            std::memcpy(buffer->data(), m_content, static_cast<size_t>(m_contentLength));
        return buffer;
    }
    if (!m_region.isValid())
        return buffer;
    std::string decoded;
    // As in getData, a failed decode yields an empty binary_buffer, while a missing window yields
    // a null pointer.
    decodeWindow(decoded);
    buffer.reset(new binary_buffer(decoded.size()));
    if (!decoded.empty())
        std::memcpy(buffer->data(), decoded.data(), decoded.size());
    return buffer;
}

int CMimeBody::setMessage(const CMimeMessage* message)
{
    if (message == nullptr)
        return 0;
    int n = message->getLength();
    if (n < 0 || n > INT_MAX - 4 || !allocateBuffer(n + 4))
        return 0;
    // The message is serialized straight into the decoded buffer. A negative result frees the
    // buffer, so the entity is left without content.
    int written = message->store(reinterpret_cast<char*>(m_content), n);
    if (written < 0) {
        freeBuffer();
        return 0;
    }
    m_content[written] = 0;
    m_contentLength = written;
    const char* type = getContentType();
    // Any existing "message…" type is kept; any other or missing type is replaced with
    // message/rfc822.
    if (type == nullptr || !mime::asciiStartsWithNoCase(type, "message"))
        setContentType("message/rfc822", nullptr);
    return 1;
}

int CMimeBody::getMessage(CMimeMessage* message) const
{
    if (message == nullptr)
        return -1;
    // Parses the decoded buffer only. In window modes that buffer may be null, and load then
    // returns -1.
    return message->load(reinterpret_cast<const char*>(m_content), m_contentLength);
}

// The file is read, never mapped: a file that another process cuts short would end the
// process by SIGBUS through a mapping. Regular files only (a FIFO would block for good).
int CMimeBody::readFromFile(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string bytes;
    // The size limit of INT_MAX - 4 keeps `size + 4` within int for allocateBuffer.
    if (Utils::Files::readRegularFile(path, INT_MAX - 4, bytes) != Utils::Files::ReadResult::Read)
        return 0;
    const int size = static_cast<int>(bytes.size());
    if (!allocateBuffer(size + 4))
        return 0;
    if (size > 0)
        std::memcpy(m_content, bytes.data(), static_cast<size_t>(size));
    m_content[size] = 0;
    m_contentLength = size;
    std::string name = path;
    // Both slash kinds count as separators, so only the last path component becomes the entity's
    // name: "dir\\a/b.txt" gives "b.txt".
    size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    setName(name.c_str());
    return 1;
}
