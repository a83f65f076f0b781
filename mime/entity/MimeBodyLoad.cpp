// Loading an entity from memory or from a mapped region. Both run the same steps; from memory
// the bytes are seen through a memory region and the content is always decoded.
#include "mime/entity/MimeBody.h"

#include "Common/log/Logger.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeCode.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Content-Transfer-Encoding without white space and a trailing comment: "base64 (x)" is base64.
std::string transferEncodingName(const char* value)
{
    std::string name = value ? value : "";
    size_t comment = name.find('(');
    if (comment != std::string::npos)
        name.erase(comment);
    size_t b = name.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = name.find_last_not_of(" \t\r\n");
    return name.substr(b, e - b + 1);
}

bool startsWithBlankLine(const char* data, int size)
{
    return (size >= 2 && data[0] == '\r' && data[1] == '\n') || (size >= 1 && data[0] == '\n');
}

void warnNestingCap(const char* what)
{
    Utils::Logger::instance()->warningExt("MIME: %s nested deeper than %d levels is kept unparsed",
                                          what, CMimeBody::maxNesting());
}

}  // namespace

CMimeCodeBase* CMimeBody::createCoder() const
{
    return CMimeEnvironment::CreateCoder(transferEncodingName(getTransferEncoding()).c_str());
}

int CMimeBody::load(const char* data, int size)
{
    if (data == nullptr || size < 0)
        return -1;
    Utils::Files::MappedRegionMemory memory(const_cast<char*>(data), static_cast<uint64_t>(size));
    int partsLeft = maxParts();
    LoadContext context{0, &partsLeft};
    return loadEntity(memory, LoadDecoded, context, false);
}

int CMimeBody::load(Utils::Files::MappedRegionAbstact& region, unsigned mode)
{
    m_loadMode = mode;
    if (region.size() > static_cast<uint64_t>(INT_MAX))
        return -1;
    int partsLeft = maxParts();
    LoadContext context{0, &partsLeft};
    return loadEntity(region, mode, context, false);
}

int CMimeBody::loadHeader(const char* data, int size) { return CMimeHeader::load(data, size); }

int CMimeBody::loadBody(const char*, int) { return 0; }

// Inside a multipart a part may have no header fields (it starts with its blank line) or no
// content (its header runs to its end); both are legal and must not fail the whole message.
int CMimeBody::loadPartHeader(const char* data, int size)
{
    int length = CMimeHeader::load(data, size);
    if (length > 0)
        return length;
    if (startsWithBlankLine(data, size)) {
        CMimeHeader::clear();
        return data[0] == '\r' ? 2 : 1;
    }
    std::string whole(data, static_cast<size_t>(size));
    whole += "\r\n\r\n";
    return CMimeHeader::load(whole.data(), static_cast<int>(whole.size())) > 0 ? size : 0;
}

int CMimeBody::loadEntity(Utils::Files::MappedRegionAbstact& region, unsigned mode,
                          LoadContext& context, bool isPart)
{
    m_msgInfo.offset = 0;
    const char* start = region.data();
    if (start == nullptr || region.size() > static_cast<uint64_t>(INT_MAX))
        return -1;
    const int size = static_cast<int>(region.size());
    int headerLength = isPart ? loadPartHeader(start, size) : CMimeHeader::load(start, size);
    if (headerLength <= 0)
        return -1;
    const char* pos = start + headerLength;
    const char* end = start + size;
    freeBuffer();

    std::string boundary =
        mime::asciiStartsWithNoCase(getMainType(), "multipart") ? getBoundary() : std::string();
    if (!boundary.empty() && context.depth >= maxNesting()) {
        warnNestingCap("multipart");
        boundary.clear();
    }
    if (!boundary.empty()) {
        const char* from = pos - 2 >= start ? pos - 2 : start;
        // The search starts on the header's final CRLF, so a first delimiter right after the
        // blank line is found; the preamble keeps the CRLF that opens the delimiter.
        const char* d = FindString(from, "\r\n--" + boundary, end);
        if (d != nullptr)
            end = d + 2;
    }
    const int contentLength = static_cast<int>(end - pos);
    m_msgInfo.headerLength = headerLength;
    m_msgInfo.bodyLength = contentLength;
    if (contentLength > 0) {
        m_rawLength = contentLength;
        if (mode == LoadDecoded) {
            int r = decodeContent(pos, contentLength, headerLength, context);
            if (r < 0)
                return r;
        } else {
            m_region = region.regionPart(static_cast<unsigned>(headerLength),
                                         static_cast<unsigned>(contentLength));
            m_contentLength = 0;
            m_msgInfo.decodedLength = 0;
        }
        pos = end;
    }
    describe();
    const char* dataEnd = start + size;
    if (dataEnd - pos <= 0) {
        m_msgInfo.totalLength = static_cast<int>(pos - start);
        return m_msgInfo.totalLength;
    }
    return loadParts(region, mode, pos - 2, dataEnd, context);
}

int CMimeBody::decodeContent(const char* data, int length, int headerLength, LoadContext& context)
{
    std::unique_ptr<CMimeCodeBase> coder(createCoder());
    coder->SetInput(data, length, false);
    int n = coder->GetOutputLength();
    int media = getMediaType();
    if (m_bLiteLoad && media != MEDIA_TEXT && media != MEDIA_MESSAGE) {
        m_contentLength = n;
        m_msgInfo.decodedLength = n;
        return 0;
    }
    if (n < 0 || n > INT_MAX - 4 || !allocateBuffer(n + 4))
        return -1;
    n = coder->GetOutput(m_content, n);
    if (n < 0) {
        freeBuffer();
        return n;
    }
    m_msgInfo.decodedLength = n;
    m_content[n] = 0;
    m_contentLength = n;
    if (media == MEDIA_MESSAGE)
        parseNestedMessage(data, length, headerLength, context);
    return 0;
}

// Only the part records of an embedded message survive; the entity keeps its decoded content.
void CMimeBody::parseNestedMessage(const char* data, int length, int headerLength,
                                   LoadContext& context)
{
    if (m_bSkipNestedMessages)
        return;
    if (context.depth >= maxNesting()) {
        warnNestingCap("message/rfc822");
        return;
    }
    // On the heap: every nesting level costs stack, and the loader runs on 128 KiB stacks.
    std::unique_ptr<CMimeMessage> nested(new (std::nothrow) CMimeMessage);
    if (!nested)
        return;
    nested->setLiteLoad(m_bLiteLoad);
    Utils::Files::MappedRegionMemory memory(const_cast<char*>(data), static_cast<uint64_t>(length));
    LoadContext inner{context.depth + 1, context.partsLeft};
    nested->loadEntity(memory, LoadDecoded, inner, false);
    std::vector<MessageInfo> records;
    records.swap(nested->getMsgInfo()->children);
    nested.reset();
    for (MessageInfo& record : records)
        record.offset += headerLength;
    m_msgInfo.children.insert(m_msgInfo.children.begin(), records.begin(), records.end());
}

void CMimeBody::describe()
{
    const char* type = getContentType();
    m_msgInfo.contentType = type ? type : "unknown/unknown";
    std::map<std::string, std::string> params = getParams("Content-Type");
    if (!params.empty())
        m_msgInfo.contentTypeParams = params;
    std::string value;
    if (CMimeField* disposition = getField("Content-Disposition")) {
        disposition->getValue(value);
        m_msgInfo.disposition = value;
    }
    m_msgInfo.filename = getFilenameUTF8();
    m_msgInfo.name = getNameUTF8();
    if (CMimeField* id = getField("Content-ID")) {
        id->getValue(value);
        m_msgInfo.contentId = value;
    }
}

int CMimeBody::loadParts(Utils::Files::MappedRegionAbstact& region, unsigned mode, const char* pos,
                         const char* end, LoadContext& context)
{
    const char* start = region.data();
    const std::string pattern = "\r\n--" + getBoundary();
    const size_t patternLength = pattern.size();
    const char* d = FindString(pos, pattern, end);
    while (d != nullptr && d < end) {
        const char* crlf = FindString(d + 2, "\r\n", end);
        if (crlf == nullptr)
            break;
        const char* lineEnd = crlf + 2;
        if (d + patternLength + 2 <= end && d[patternLength] == '-' &&
            d[patternLength + 1] == '-') {
            m_msgInfo.totalLength = static_cast<int>(lineEnd - start);
            m_msgInfo.bodyLength = m_msgInfo.totalLength - m_msgInfo.headerLength;
            return m_msgInfo.totalLength;
        }
        if (*context.partsLeft <= 0)
            break;
        const char* next = FindString(lineEnd, pattern, end);
        // The last part the limit allows takes the rest of the text.
        if (next == nullptr || *context.partsLeft == 1)
            next = end;
        const int partLength = static_cast<int>(next - lineEnd);
        if (partLength == 0) {
            d = next;
            continue;
        }
        CMimeHeader scratch;
        scratch.load(lineEnd, next == end ? partLength : partLength + 2);
        CMimeBody* part = createPart(scratch.getMainType().c_str());
        if (part == nullptr)
            return -1;
        part->m_bLiteLoad = m_bLiteLoad;
        part->m_bSkipNestedMessages = m_bSkipNestedMessages;
        if (mode != LoadDecoded)
            part->m_loadMode = mode;
        --*context.partsLeft;
        Utils::Files::MappedRegionPart window = region.regionPart(
            static_cast<unsigned>(lineEnd - start), static_cast<unsigned>(partLength));
        LoadContext inner{context.depth + 1, context.partsLeft};
        int r = window.isValid() ? part->loadEntity(window, mode, inner, true) : -1;
        if (r < 0) {
            erasePart(part);
            return r;
        }
        part->m_msgInfo.offset = static_cast<int>(lineEnd - start);
        part->m_msgInfo.totalLength = r;
        appendPartRecord(part->m_msgInfo);
        d = next;
    }
    m_msgInfo.totalLength = static_cast<int>(end - start);
    m_msgInfo.bodyLength = m_msgInfo.totalLength - m_msgInfo.headerLength;
    return m_msgInfo.totalLength;
}
