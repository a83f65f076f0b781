// The entity tree: construction, content buffer, parts, lists, charset and cloning.
#include "mime/entity/MimeBody.h"

#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// Limits shared by all bodies; the setters keep each at least 1.
std::atomic<int> g_maxNesting{CMimeBody::kDefaultMaxNesting};
std::atomic<int> g_maxParts{CMimeBody::kDefaultMaxParts};

// The list stores the name pointers themselves, so each name must stay valid while it is
// registered.
typedef std::list<std::pair<const char*, CMimeEnvironment::BodyFactory>> MediaTypeList;

MediaTypeList& mediaTypes()
{
    // Built on first use; entries registered later come first.
    static MediaTypeList s_listMediaTypes;
    return s_listMediaTypes;
}

}  // namespace

void CMimeEnvironment::RegisterMediaType(const char* name, BodyFactory factory)
{
    if (name == nullptr)
        return;
    MediaTypeList& list = mediaTypes();
    // Registering a name that is already listed, in any case, replaces its entry; a null factory
    // only removes it.
    list.remove_if([name](const MediaTypeList::value_type& e) {
        return mime::asciiEqualNoCase(e.first, name);
    });
    if (factory != nullptr)
        list.emplace_front(name, factory);
}

CMimeBody* CMimeEnvironment::CreateBodyPart(const char* name)
{
    // A null or empty type means "text". A type with no registered factory gives a plain
    // CMimeBody, or null if allocation fails.
    const char* type = (name == nullptr || *name == '\0') ? "text" : name;
    for (const auto& entry : mediaTypes())
        if (mime::asciiEqualNoCase(entry.first, type))
            return entry.second();
    return new (std::nothrow) CMimeBody;
}

void CMimeBody::setMaxNesting(int levels) { g_maxNesting = std::max(1, levels); }
int CMimeBody::maxNesting() { return g_maxNesting; }
void CMimeBody::setMaxParts(int parts) { g_maxParts = std::max(1, parts); }
int CMimeBody::maxParts() { return g_maxParts; }

CMimeBody::CMimeBody() : m_memoryManager(new CMimeBodyMemoryManagerFileMapping)
{
    // The cursor starts at the end, so findNextPart returns null until findFirstPart is called.
    m_partCursor = m_parts.end();
}

CMimeBody::~CMimeBody() { clear(); }

bool CMimeBody::allocateBuffer(int size)
{
    // The old content is freed first and stays freed even when the new allocation fails or the
    // size is negative.
    freeBuffer();
    if (size < 0)
        return false;
    // The memory manager allocates when there is one; otherwise one extra byte is allocated past
    // size.
    m_content = m_memoryManager ? m_memoryManager->allocateBuffer(size)
                                : new (std::nothrow) unsigned char[static_cast<size_t>(size) + 1];
    if (m_content == nullptr)
        return false;
    m_contentLength = size;
    return true;
}

void CMimeBody::freeBuffer()
{
    if (m_memoryManager)
        m_memoryManager->freeBuffer(m_content);
    else
        delete[] m_content;
    m_content = nullptr;
    m_contentLength = 0;
}

// Parts are taken out of their parents before they are deleted, so that no destructor finds
// parts of its own: deleting a deep tree takes no stack per level.
void CMimeBody::deleteAll()
{
    // An explicit stack replaces recursion. For A holding B holding C, the stack grows A, B, C; C
    // is a leaf and is deleted, then B, now empty, and then A.
    std::vector<CMimeBody*> doomed;
    while (!m_parts.empty()) {
        doomed.push_back(m_parts.back());
        m_parts.pop_back();
        while (!doomed.empty()) {
            CMimeBody* part = doomed.back();
            if (part->m_parts.empty()) {
                doomed.pop_back();
                delete part;
                continue;
            }
            // A part's last child is detached before it is pushed, so the part becomes a leaf once
            // all of its children are gone.
            doomed.push_back(part->m_parts.back());
            part->m_parts.pop_back();
        }
    }
    m_partCursor = m_parts.end();
}

void CMimeBody::clear()
{
    deleteAll();
    m_partCursor = m_parts.end();
    freeBuffer();
    // Parts go first, then the content buffer, then the header fields.
    CMimeHeader::clear();
}

CMimeBody* CMimeBody::createPart(const char* mediaType, CMimeBody* before)
{
    CMimeBody* part = CMimeEnvironment::CreateBodyPart(mediaType);
    if (part == nullptr)
        return nullptr;
    // A before that is null or not one of this body's own parts makes the new part go at the end.
    auto at = before ? std::find(m_parts.begin(), m_parts.end(), before) : m_parts.end();
    m_parts.insert(at, part);
    return part;
}

bool CMimeBody::erasePart(CMimeBody* part)
{
    // Descendants are searched depth first before this body's own list, and the whole subtree of
    // the part found is deleted. The result is false when the part is nowhere in the tree.
    for (CMimeBody* child : m_parts)
        if (child->erasePart(part))
            return true;
    return deleteOwnPart(part);
}

bool CMimeBody::deleteOwnPart(CMimeBody* part)
{
    auto it = std::find(m_parts.begin(), m_parts.end(), part);
    if (it == m_parts.end())
        return false;
    // The cursor steps past the erased part so that it never points to a removed entry.
    if (m_partCursor == it)
        ++m_partCursor;
    m_parts.erase(it);
    delete part;
    return true;
}

CMimeBody* CMimeBody::findFirstPart()
{
    m_partCursor = m_parts.begin();
    return findNextPart();
}

CMimeBody* CMimeBody::findNextPart()
{
    if (m_partCursor == m_parts.end())
        return nullptr;
    // The current part is returned and the cursor then moves on.
    return *m_partCursor++;
}

const unsigned char* CMimeBody::getContent() const
{
    // A valid region takes precedence over the owned buffer.
    if (m_region.isValid())
        return reinterpret_cast<const unsigned char*>(m_region.data());
    return m_content;
}

unsigned int CMimeBody::getContentLength() const
{
    if (m_region.isValid())
        return static_cast<unsigned int>(m_region.size());
    return static_cast<unsigned int>(m_contentLength);
}

bool CMimeBody::isAttachment() const
{
    // A body counts as an attachment if its media type is unknown or if it has a name or filename.
    return getMediaType() == MEDIA_UNKNOWN || !getName().empty() || !getFilename().empty();
}

// A multipart marked as an attachment is still split into its parts, so lists walk every
// entity that holds parts.
int CMimeBody::getBodyPartList(CBodyList& out) const
{
    // A leaf is a non-multipart body with no parts. A multipart with no parts adds nothing and
    // returns 0.
    if (!isMultiPart() && m_parts.empty()) {
        out.push_back(const_cast<CMimeBody*>(this));
        return 1;
    }
    int count = 0;
    for (const CMimeBody* part : m_parts)
        count += part->getBodyPartList(out);
    return count;
}

int CMimeBody::getAttachmentList(CBodyList& out) const
{
    if (isMultiPart() || !m_parts.empty()) {
        int count = 0;
        for (const CMimeBody* part : m_parts)
            count += part->getAttachmentList(out);
        return count;
    }
    // Among leaves, only a name qualifies; a filename alone is not enough, unlike in isAttachment.
    if (getName().empty())
        return 0;
    out.push_back(const_cast<CMimeBody*>(this));
    return 1;
}

bool CMimeBody::haveAttachments()
{
    if (!isMultiPart())
        return false;
    // Only direct children are checked, and a non-multipart body is always false.
    return std::any_of(m_parts.begin(), m_parts.end(),
                       [](const CMimeBody* p) { return p->isAttachment(); });
}

std::string CMimeBody::getCharset() const
{
    std::string charset = CMimeHeader::getCharset();
    // A multipart without its own charset takes the first charset found among its text leaves that
    // have no Content-Disposition field.
    if (charset.empty() && isMultiPart()) {
        CBodyList leaves;
        getBodyPartList(leaves);
        for (const CMimeBody* leaf : leaves) {
            if (leaf == this || !leaf->isText() || leaf->getField("Content-Disposition") != nullptr)
                continue;
            charset = leaf->getCharset();
            if (!charset.empty())
                break;
        }
    }
    if (charset.empty()) {
        // As a last resort the Subject field's charset is used.
        CMimeField* subject = getField("Subject");
        if (subject != nullptr)
            charset = subject->getCharset();
    }
    return charset;
}

// A part's own children stay in the part's record only: copying whole subtrees into every
// ancestor would cost depth x parts records (a 94 KB message of 63 levels took 122 MB).
void CMimeBody::appendPartRecord(MessageInfo& part)
{
    std::vector<MessageInfo> grandchildren;
    // The grandchildren are swapped out so the copy pushed into this record has no children, then
    // swapped back so the part keeps its own.
    grandchildren.swap(part.children);
    m_msgInfo.children.push_back(part);
    part.children.swap(grandchildren);
}

CMimeBody* CMimeBody::clone(CMimeBody* target)
{
    if (target == nullptr)
        target = new (std::nothrow) CMimeBody;
    if (target == nullptr)
        return nullptr;
    target->assignFields(static_cast<const CMimeHeader&>(*this).fields());
    target->m_bLiteLoad = m_bLiteLoad;
    target->m_bSkipNestedMessages = m_bSkipNestedMessages;
    target->m_msgInfo = m_msgInfo;
    target->m_loadMode = m_loadMode;
    target->m_region = m_region;
    target->m_rawLength = m_rawLength;
    target->m_budget = m_budget;
    // One byte more is allocated for the terminating zero, and the length is then set back to the
    // real size.
    if (m_content != nullptr && target->allocateBuffer(m_contentLength + 1)) {
        std::memcpy(target->m_content, m_content, static_cast<size_t>(m_contentLength));
        target->m_content[m_contentLength] = 0;
        target->m_contentLength = m_contentLength;
    }
    // Children are cloned recursively and appended after any parts the target already holds; a
    // child that fails to clone is skipped.
    for (CMimeBody* part : m_parts) {
        CMimeBody* copy = part->clone(nullptr);
        if (copy != nullptr)
            target->m_parts.push_back(copy);
    }
    return target;
}
