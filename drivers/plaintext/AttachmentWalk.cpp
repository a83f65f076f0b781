#include "drivers/plaintext/AttachmentWalk.h"

#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "drivers/plaintext/TextBudget.h"
#include "mime/MimeUtils.h"
#include "mime/entity/MimeBody.h"

namespace plaintext {
namespace {

// A leaf copied out of a re-loaded message that is let go before the leaf's turn comes.
struct CopiedLeaf {
    int media;
    std::string content;
    std::string contentType;
    std::string charset;
};

// A part waiting its turn: one of a loaded message, or a copied leaf.
struct Pending {
    CMimeBody* body;
    int level;
    // The re-loaded message `body` belongs to; none for the root's parts and copied leaves.
    std::shared_ptr<CMimeMessage> owner;
    std::shared_ptr<const CopiedLeaf> copied;
};

std::string contentTypeOf(CMimeBody& body)
{
    std::string type = "application/binary";
    if (CMimeField* field = body.getField("Content-Type"))
        field->getValue(type);
    return mime::asciiToLower(type);
}

// Whether a leaf at `level` will be converted or loaded.
bool isTaken(CMimeBody& body, int level)
{
    if (!body.isText() && !body.isAttachment())
        return false;
    const int media = body.getMediaType();
    if (media <= CMimeHeader::MEDIA_VIDEO)
        return false;
    // The parts of an attached message would stand deeper than the limit.
    return media != CMimeHeader::MEDIA_MESSAGE || level + 1 <= CMimeBody::maxNesting();
}

class Walk {
public:
    Walk(TextBudget& budget, const ConvertAttachment& convert)
        : m_budget(budget), m_convert(convert)
    {
    }

    std::string run(CMimeBody* root)
    {
        m_pending.push_back({root, 0, nullptr, nullptr});
        // Once the text is full, nothing more is loaded, inflated, detected or converted.
        while (!m_pending.empty() && !m_budget.stopped()) {
            Pending item = std::move(m_pending.back());
            m_pending.pop_back();
            step(item);
        }
        return std::move(m_text);
    }

private:
    void step(const Pending& item)
    {
        if (item.level > CMimeBody::maxNesting())
            return;
        if (item.copied) {
            take(item, item.copied->media,
                 {reinterpret_cast<const unsigned char*>(item.copied->content.data()),
                  item.copied->content.size(), item.copied->contentType, item.copied->charset});
            return;
        }
        CMimeBody& body = *item.body;
        if (body.isMultiPart()) {
            const std::vector<CMimeBody*> parts = partsOf(body);
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                m_pending.push_back({*part, item.level + 1, item.owner, nullptr});
            return;
        }
        if (isTaken(body, item.level))
            take(item, body.getMediaType(),
                 {body.getContent(), body.getContentLength(), contentTypeOf(body),
                  body.getCharset()});
    }

    static std::vector<CMimeBody*> partsOf(CMimeBody& body)
    {
        std::vector<CMimeBody*> parts;
        for (CMimeBody* part = body.findFirstPart(); part; part = body.findNextPart())
            parts.push_back(part);
        return parts;
    }

    void take(const Pending& item, int media, const Attachment& attachment)
    {
        if (!m_budget.takesMore())
            return;
        if (media == CMimeHeader::MEDIA_MESSAGE) {
            load(item, attachment);
            return;
        }
        const std::string piece = m_convert(attachment);
        if (piece.empty())
            return;
        if (!m_text.empty())
            m_budget.append(m_text, "\r\n");
        m_budget.append(m_text, piece);
    }

    // Loads an attached message (its bytes stay valid while `item` holds their message) and
    // lets go of the message it was attached to.
    void load(const Pending& item, const Attachment& attachment)
    {
        if (item.owner)
            copyWaitingParts(item.owner.get());
        auto message = std::make_shared<CMimeMessage>();
        message->setSkipNestedMessages(true);
        const int size = attachment.size > INT_MAX ? INT_MAX : static_cast<int>(attachment.size);
        if (message->load(reinterpret_cast<const char*>(attachment.data), size,
                          m_budget.inflation()) > 0)
            m_pending.push_back({message.get(), item.level + 1, message, nullptr});
    }

    // The parts of `owner` still waiting stand together on top of the list (parts are only
    // added on top, and a message's parts all come before those of any message loaded later):
    // each is replaced, in its place, by copies of the leaves it would take.
    void copyWaitingParts(const CMimeMessage* owner)
    {
        size_t first = m_pending.size();
        while (first > 0 && m_pending[first - 1].owner.get() == owner)
            --first;
        std::vector<Pending> waiting(std::make_move_iterator(m_pending.begin() + first),
                                     std::make_move_iterator(m_pending.end()));
        m_pending.resize(first);
        for (const Pending& part : waiting) {
            std::vector<Pending> leaves = copiedLeaves(part);
            m_pending.insert(m_pending.end(), std::make_move_iterator(leaves.rbegin()),
                             std::make_move_iterator(leaves.rend()));
        }
    }

    // Copies of the leaves below `part` that will be taken, in document order.
    static std::vector<Pending> copiedLeaves(const Pending& part)
    {
        std::vector<Pending> leaves;
        std::vector<std::pair<CMimeBody*, int>> open{{part.body, part.level}};
        while (!open.empty()) {
            auto [body, level] = open.back();
            open.pop_back();
            if (level > CMimeBody::maxNesting())
                continue;
            if (body->isMultiPart()) {
                const std::vector<CMimeBody*> parts = partsOf(*body);
                for (auto p = parts.rbegin(); p != parts.rend(); ++p)
                    open.emplace_back(*p, level + 1);
                continue;
            }
            if (!isTaken(*body, level))
                continue;
            auto copy = std::make_shared<CopiedLeaf>();
            copy->media = body->getMediaType();
            if (body->getContentLength() != 0)
                copy->content.assign(reinterpret_cast<const char*>(body->getContent()),
                                     body->getContentLength());
            copy->contentType = contentTypeOf(*body);
            copy->charset = body->getCharset();
            leaves.push_back({nullptr, level, nullptr, std::move(copy)});
        }
        return leaves;
    }

    TextBudget& m_budget;
    const ConvertAttachment& m_convert;
    std::vector<Pending> m_pending;
    std::string m_text;
};

}  // namespace

std::string attachmentsText(CMimeBody* root, TextBudget& budget, const ConvertAttachment& convert)
{
    return Walk(budget, convert).run(root);
}

}  // namespace plaintext
