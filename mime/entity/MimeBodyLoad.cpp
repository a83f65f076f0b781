// Loading an entity from memory or from a mapped region. Both run the same steps; from memory
// the bytes are seen through a memory region and the content is always decoded.
//
// The steps of one entity: its header, its content (decoded, or kept as a window), the part
// records of an embedded message/rfc822 message, then its parts. Parts and embedded messages
// are entities loaded by the same steps, so the loader keeps the entities in progress on a
// stack of its own: the depth of a message costs heap, never the caller's stack.
//
// An embedded message is parsed from its raw bytes in place and only its part records
// survive. Inside it nothing keeps decoded content: a content whose coding is the identity is
// measured without a copy, any other is decoded into a copy that is released at once and
// counted against the message's decode budget, so neither memory nor time grows with the
// depth of the nesting.
#include "mime/entity/MimeBody.h"

#include "Common/log/Logger.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeCode.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using Utils::logger;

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
    logger().warningExt("MIME: %s nested deeper than %d levels is kept unparsed", what,
                        CMimeBody::maxNesting());
}

// The main type that a part's header gives, parsed apart from the part itself.
std::string partMainType(const char* data, int size)
{
    CMimeHeader scratch;
    scratch.load(data, size);
    return scratch.getMainType();
}

}  // namespace

class CMimeBody::Loader {
public:
    Loader(int partsLeft, std::shared_ptr<mime::DecodeBudget> budget)
        : m_partsLeft(partsLeft), m_budget(std::move(budget))
    {
    }

    // Loads `root` and everything in it; the result of CMimeBody::load. Without `keepContent`
    // only the records are wanted (an embedded message).
    int run(CMimeBody& root, Utils::Files::MappedRegionAbstact& region, unsigned mode, int depth,
            bool keepContent)
    {
        std::unique_ptr<Frame> frame(new (std::nothrow) Frame);
        if (!frame)
            return -1;
        frame->entity = &root;
        frame->source = &region;
        frame->mode = mode;
        frame->depth = depth;
        frame->keepContent = keepContent;
        root.m_budget = m_budget;
        m_stack.clear();
        m_stack.push_back(std::move(frame));
        int result = -1;
        while (!m_stack.empty()) {
            Frame& top = *m_stack.back();
            // A frame that did not end pushed a part or an embedded message, or goes on.
            if (!top.finished && !step(top))
                continue;
            result = top.result;
            finish();
        }
        return result;
    }

private:
    enum Phase { Header, Content, Parts };

    // One entity in progress.
    struct Frame {
        CMimeBody* entity = nullptr;
        Utils::Files::MappedRegionAbstact* source = nullptr;  // the caller's region, or below
        Utils::Files::MappedRegionPart window;                // a part's own bytes
        Utils::Files::MappedRegionMemory memory;              // an embedded message's raw bytes
        std::unique_ptr<CMimeMessage> nested;  // the embedded message this frame loads
        unsigned mode = LoadDecoded;
        int depth = 0;
        bool isPart = false;
        bool keepContent = true;
        Phase phase = Header;
        bool finished = false;
        int result = 0;
        // Header and content.
        const char* start = nullptr;
        const char* pos = nullptr;
        int size = 0;
        int headerLength = 0;
        // Parts.
        std::string pattern;
        const char* delimiter = nullptr;
        const char* partsEnd = nullptr;
        CMimeBody* part = nullptr;
        const char* partStart = nullptr;
        const char* next = nullptr;

        Utils::Files::MappedRegionAbstact& region() { return *source; }
    };

    // Runs the frame until it ends (true, with its result) or pushes a frame above it.
    bool step(Frame& f)
    {
        switch (f.phase) {
        case Header:
            return header(f);
        case Content:
            return content(f);
        case Parts:
            return parts(f);
        }
        return done(f, -1);
    }

    static bool done(Frame& f, int result)
    {
        f.finished = true;
        f.result = result;
        return true;
    }

    // Pops the finished frame and hands its result to the frame below.
    void finish()
    {
        std::unique_ptr<Frame> child = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty())
            return;
        Frame& parent = *m_stack.back();
        if (child->nested) {
            // Only the embedded message's part records survive; its result does not matter.
            parent.entity->adoptNestedRecords(*child->nested, parent.headerLength);
            return;
        }
        partLoaded(parent, child->result);
    }

    bool header(Frame& f)
    {
        CMimeBody& e = *f.entity;
        e.m_msgInfo.offset = 0;
        f.start = f.region().data();
        if (f.start == nullptr || f.region().size() > static_cast<uint64_t>(INT_MAX))
            return done(f, -1);
        f.size = static_cast<int>(f.region().size());
        f.headerLength =
            f.isPart ? e.loadPartHeader(f.start, f.size) : e.CMimeHeader::load(f.start, f.size);
        if (f.headerLength <= 0)
            return done(f, -1);
        const char* pos = f.start + f.headerLength;
        const char* end = f.start + f.size;
        e.freeBuffer();

        std::string boundary = mime::asciiStartsWithNoCase(e.getMainType(), "multipart")
                                   ? e.getBoundary()
                                   : std::string();
        if (!boundary.empty() && f.depth >= maxNesting()) {
            warnNestingCap("multipart");
            boundary.clear();
        }
        if (!boundary.empty()) {
            const char* from = pos - 2 >= f.start ? pos - 2 : f.start;
            // The search starts on the header's final CRLF, so a first delimiter right after the
            // blank line is found; the preamble keeps the CRLF that opens the delimiter.
            const char* d = FindString(from, "\r\n--" + boundary, end);
            if (d != nullptr)
                end = d + 2;
        }
        const int contentLength = static_cast<int>(end - pos);
        e.m_msgInfo.headerLength = f.headerLength;
        e.m_msgInfo.bodyLength = contentLength;
        f.pos = pos;
        f.phase = Content;
        if (contentLength <= 0)
            return false;
        e.m_rawLength = contentLength;
        f.pos = end;
        if (f.mode != LoadDecoded) {
            e.m_region = f.region().regionPart(static_cast<unsigned>(f.headerLength),
                                               static_cast<unsigned>(contentLength));
            e.m_contentLength = 0;
            e.m_msgInfo.decodedLength = 0;
            return false;
        }
        const int media = e.getMediaType();
        const int r = decodeContent(f, pos, contentLength, media);
        if (r < 0)
            return done(f, r);
        if (media == MEDIA_MESSAGE)
            pushNestedMessage(f, pos, contentLength);
        return false;
    }

    // The content decoded into the entity's own buffer; inside an embedded message, where only
    // the decoded length is wanted, measured: in place when the coding is the identity, else in
    // a copy that is counted against the budget and released at once.
    int decodeContent(Frame& f, const char* data, int length, int media)
    {
        CMimeBody& e = *f.entity;
        std::unique_ptr<CMimeCodeBase> coder(e.createCoder());
        const bool lite = e.m_bLiteLoad && media != MEDIA_TEXT && media != MEDIA_MESSAGE;
        const bool measureOnly = !f.keepContent;
        if (measureOnly && !lite) {
            if (coder->DecodesVerbatim()) {
                e.m_msgInfo.decodedLength = length;
                return 0;
            }
            if (m_budget && m_budget->spent()) {
                // Undecoded: the budget went to the contents before.
                e.m_msgInfo.decodedLength = 0;
                return 0;
            }
        }
        coder->SetInput(data, length, false);
        int n = coder->GetOutputLength();
        if (lite) {
            e.m_contentLength = n;
            e.m_msgInfo.decodedLength = n;
            return 0;
        }
        if (n < 0 || n > INT_MAX - 4 || !e.allocateBuffer(n + 4))
            return -1;
        n = coder->GetOutput(e.m_content, n);
        if (n < 0) {
            e.freeBuffer();
            return n;
        }
        e.spendBudget(*coder, n, measureOnly);
        e.m_msgInfo.decodedLength = n;
        if (measureOnly) {
            e.freeBuffer();
            return 0;
        }
        e.m_content[n] = 0;
        e.m_contentLength = n;
        return 0;
    }

    // Parses the raw bytes of a message/rfc822 content as a message of its own, above `f`.
    void pushNestedMessage(Frame& f, const char* data, int length)
    {
        if (f.entity->m_bSkipNestedMessages)
            return;
        if (f.depth >= maxNesting()) {
            warnNestingCap("message/rfc822");
            return;
        }
        std::unique_ptr<Frame> frame(new (std::nothrow) Frame);
        if (!frame)
            return;
        frame->nested.reset(new (std::nothrow) CMimeMessage);
        if (!frame->nested)
            return;
        frame->nested->setLiteLoad(f.entity->m_bLiteLoad);
        frame->nested->m_budget = m_budget;
        frame->entity = frame->nested.get();
        frame->memory = Utils::Files::MappedRegionMemory(const_cast<char*>(data),
                                                         static_cast<uint64_t>(length));
        frame->source = &frame->memory;
        frame->depth = f.depth + 1;
        frame->keepContent = false;
        m_stack.push_back(std::move(frame));
    }

    // After the content (and any embedded message): the description, then the parts.
    bool content(Frame& f)
    {
        CMimeBody& e = *f.entity;
        e.describe();
        const char* dataEnd = f.start + f.size;
        if (dataEnd - f.pos <= 0) {
            e.m_msgInfo.totalLength = static_cast<int>(f.pos - f.start);
            return done(f, e.m_msgInfo.totalLength);
        }
        f.pattern = "\r\n--" + e.getBoundary();
        f.partsEnd = dataEnd;
        f.delimiter = FindString(f.pos - 2, f.pattern, dataEnd);
        f.phase = Parts;
        return false;
    }

    // The next part: pushed above `f`, or the end of the entity.
    bool parts(Frame& f)
    {
        CMimeBody& e = *f.entity;
        const char* end = f.partsEnd;
        const size_t patternLength = f.pattern.size();
        while (f.delimiter != nullptr && f.delimiter < end) {
            const char* d = f.delimiter;
            const char* crlf = FindString(d + 2, "\r\n", end);
            if (crlf == nullptr)
                break;
            const char* lineEnd = crlf + 2;
            if (d + patternLength + 2 <= end && d[patternLength] == '-' &&
                d[patternLength + 1] == '-') {
                e.m_msgInfo.totalLength = static_cast<int>(lineEnd - f.start);
                e.m_msgInfo.bodyLength = e.m_msgInfo.totalLength - e.m_msgInfo.headerLength;
                return done(f, e.m_msgInfo.totalLength);
            }
            if (m_partsLeft <= 0)
                break;
            const char* next = FindString(lineEnd, f.pattern, end);
            // The last part the limit allows takes the rest of the text.
            if (next == nullptr || m_partsLeft == 1)
                next = end;
            const int partLength = static_cast<int>(next - lineEnd);
            if (partLength == 0) {
                f.delimiter = next;
                continue;
            }
            CMimeBody* part = e.createPart(
                partMainType(lineEnd, next == end ? partLength : partLength + 2).c_str());
            if (part == nullptr)
                return done(f, -1);
            part->m_bLiteLoad = e.m_bLiteLoad;
            part->m_bSkipNestedMessages = e.m_bSkipNestedMessages;
            if (f.mode != LoadDecoded)
                part->m_loadMode = f.mode;
            part->m_budget = m_budget;
            --m_partsLeft;
            std::unique_ptr<Frame> frame(new (std::nothrow) Frame);
            if (frame)
                frame->window = f.region().regionPart(static_cast<unsigned>(lineEnd - f.start),
                                                      static_cast<unsigned>(partLength));
            if (!frame || !frame->window.isValid()) {
                e.deleteOwnPart(part);
                return done(f, -1);
            }
            frame->entity = part;
            frame->source = &frame->window;
            frame->mode = f.mode;
            frame->depth = f.depth + 1;
            frame->isPart = true;
            frame->keepContent = f.keepContent;
            f.part = part;
            f.partStart = lineEnd;
            f.next = next;
            m_stack.push_back(std::move(frame));
            return false;
        }
        e.m_msgInfo.totalLength = static_cast<int>(end - f.start);
        e.m_msgInfo.bodyLength = e.m_msgInfo.totalLength - e.m_msgInfo.headerLength;
        return done(f, e.m_msgInfo.totalLength);
    }

    // A part has been loaded with result `r`: a failing part is erased and fails its parent,
    // any other is recorded and the parts go on after it.
    void partLoaded(Frame& f, int r)
    {
        CMimeBody& e = *f.entity;
        CMimeBody* part = f.part;
        f.part = nullptr;
        if (r < 0) {
            e.deleteOwnPart(part);
            done(f, r);
            return;
        }
        part->m_msgInfo.offset = static_cast<int>(f.partStart - f.start);
        part->m_msgInfo.totalLength = r;
        e.appendPartRecord(part->m_msgInfo);
        f.delimiter = f.next;
    }

    std::vector<std::unique_ptr<Frame>> m_stack;
    int m_partsLeft;
    std::shared_ptr<mime::DecodeBudget> m_budget;
};

CMimeCodeBase* CMimeBody::createCoder() const
{
    CMimeCodeBase* coder =
        CMimeEnvironment::CreateCoder(transferEncodingName(getTransferEncoding()).c_str());
    if (m_budget)
        coder->SetInflateLimit(m_budget->left());
    return coder;
}

void CMimeBody::spendBudget(const CMimeCodeBase& coder, int decoded, bool copyOnly) const
{
    if (!m_budget || decoded <= 0 || !(coder.Inflates() || copyOnly))
        return;
    if (m_budget->spend(static_cast<size_t>(decoded))) {
        logger().warningExt(
            "MIME: the message's decode budget (%s) is spent; later compressed contents stay "
            "undecoded",
            m_budget->limits());
    }
}

int CMimeBody::load(const char* data, int size)
{
    return load(data, size,
                std::make_shared<mime::DecodeBudget>(CMimeEnvironment::GetMaxInflatedSize()));
}

int CMimeBody::load(const char* data, int size, std::shared_ptr<mime::DecodeBudget> budget)
{
    if (data == nullptr || size < 0)
        return -1;
    Utils::Files::MappedRegionMemory memory(const_cast<char*>(data), static_cast<uint64_t>(size));
    Loader loader(maxParts(), std::move(budget));
    return loader.run(*this, memory, LoadDecoded, 0, true);
}

int CMimeBody::load(Utils::Files::MappedRegionAbstact& region, unsigned mode)
{
    m_loadMode = mode;
    if (region.size() > static_cast<uint64_t>(INT_MAX))
        return -1;
    Loader loader(maxParts(),
                  std::make_shared<mime::DecodeBudget>(CMimeEnvironment::GetMaxInflatedSize()));
    return loader.run(*this, region, mode, 0, true);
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

void CMimeBody::adoptNestedRecords(CMimeBody& nested, int headerLength)
{
    std::vector<MessageInfo> records;
    records.swap(nested.m_msgInfo.children);
    for (MessageInfo& record : records)
        record.offset += headerLength;
    m_msgInfo.children.insert(m_msgInfo.children.begin(), records.begin(), records.end());
}

void CMimeBody::gatherNestedRecords(const char* data, int length, int headerLength, int depth)
{
    if (m_bSkipNestedMessages)
        return;
    if (depth >= maxNesting()) {
        warnNestingCap("message/rfc822");
        return;
    }
    std::unique_ptr<CMimeMessage> nested(new (std::nothrow) CMimeMessage);
    if (!nested)
        return;
    nested->setLiteLoad(m_bLiteLoad);
    Utils::Files::MappedRegionMemory memory(const_cast<char*>(data), static_cast<uint64_t>(length));
    Loader loader(maxParts(), m_budget);
    loader.run(*nested, memory, LoadDecoded, depth + 1, false);
    adoptNestedRecords(*nested, headerLength);
}
