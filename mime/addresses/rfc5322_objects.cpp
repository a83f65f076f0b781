// The RFC 5322 grammar entries and the actions that fill mailboxes and address lists.
#include "mime/addresses/rfc5322_objects.h"

#include "Common/log/Logger.h"
#include "mime/addresses/rfc5322_grammar.h"

#include <algorithm>
#include <atomic>

using Utils::logger;

namespace rfc5322 {
namespace {

// What both action families share: the text buffer, the second buffer that obs-phrase writes,
// and the choice between them for a display name.
class Buffers {
public:
    void addText(const char* first, const char* last) { m_text.append(first, last); }
    void addSpace() { m_text += SP; }
    void addAltnText(const char* first, const char* last) { m_altn.append(first, last); }
    void addAltnSpace() { m_altn += SP; }
    void dropRoute() { m_text.clear(); }

protected:
    // The longer buffer, the text buffer on a tie, trimmed; both buffers are emptied.
    std::string takeName()
    {
        std::string name = trimmed(m_altn.size() > m_text.size() ? m_altn : m_text);
        clearBoth();
        return name;
    }
    std::string takeText()
    {
        std::string value = trimmed(m_text);
        m_text.clear();
        return value;
    }
    void clearText() { m_text.clear(); }
    void clearBoth()
    {
        m_text.clear();
        m_altn.clear();
    }

private:
    std::string m_text;
    std::string m_altn;
};

class CheckSink {
public:
    void addText(const char*, const char*) {}
    void addSpace() {}
    void addAltnText(const char*, const char*) {}
    void addAltnSpace() {}
    void dropRoute() {}
    void addDisplayName() {}
    void addLocalPart() {}
    void addDomain() {}
    void ignoreLastMailbox() {}
    void startGroup() {}
    void finishGroup() {}
    void ignoreLastGroup() {}
};

class MailboxSink : public Buffers {
public:
    explicit MailboxSink(MailBox& box) : m_box(box) {}

    void addDisplayName() { m_box.setRawDisplayName(takeName(), false); }
    void addLocalPart() { m_box.setRawLocalPart(takeText(), false); }
    void addDomain() { m_box.setRawDomain(takeText(), true); }
    void ignoreLastMailbox()
    {
        clearBoth();
        m_box.clear();
    }
    void startGroup() {}
    void finishGroup() {}
    void ignoreLastGroup() {}

private:
    MailBox& m_box;
};

class AddressListSink : public Buffers {
public:
    // `expectedMailboxes` sizes the first group of mailboxes, so that a long list does not
    // move its mailboxes again and again while it grows.
    AddressListSink(MailGroups& groups, size_t expectedMailboxes)
        : m_groups(groups), m_expectedMailboxes(expectedMailboxes)
    {
    }

    void addDisplayName()
    {
        groupCheck();
        m_groups.back().addMailBox();
        m_groups.back().back().setRawDisplayName(takeName(), false);
        m_newMailbox = false;
    }
    void addLocalPart()
    {
        groupCheck();
        if (m_newMailbox || m_groups.back().size() == 0) {
            m_newMailbox = false;
            m_groups.back().addMailBox();
        }
        m_groups.back().back().setRawLocalPart(takeText(), false);
    }
    void addDomain()
    {
        m_newMailbox = true;
        std::string domain = takeText();
        if (MailBox* box = lastMailbox())
            box->setRawDomain(domain, true);
    }
    // Undoes the mailbox that a failed name-addr attempt added.
    void ignoreLastMailbox()
    {
        clearText();
        if (m_newMailbox)
            return;
        m_newMailbox = true;
        if (lastMailbox())
            m_groups.back().erase(m_groups.back().end() - 1);
    }
    void startGroup()
    {
        m_groups.addMailGroup(takeName());
        m_insideGroup = true;
        m_groupClosed = false;
    }
    void finishGroup()
    {
        m_groupClosed = true;
        m_insideGroup = false;
    }
    // Undoes the group that a failed group attempt added.
    void ignoreLastGroup()
    {
        clearBoth();
        if (!m_insideGroup)
            return;
        m_groupClosed = true;
        m_newMailbox = true;
        m_insideGroup = false;
        if (m_groups.size() > 0)
            m_groups.erase(m_groups.end() - 1);
    }

private:
    // Mailboxes outside a named group go into an unnamed group after the last one.
    void groupCheck()
    {
        if (m_groups.size() == 0 || (m_groupClosed && !m_groups.back().getName().empty())) {
            m_groups.addMailGroup(std::string());
            m_groups.back().reserve(m_expectedMailboxes);
            m_expectedMailboxes = 0;
            m_groupClosed = false;
            m_insideGroup = false;
        }
    }
    MailBox* lastMailbox()
    {
        if (m_groups.size() == 0 || m_groups.back().size() == 0)
            return nullptr;
        return &m_groups.back().back();
    }

    MailGroups& m_groups;
    size_t m_expectedMailboxes;
    bool m_groupClosed = true;
    bool m_insideGroup = false;
    bool m_newMailbox = true;
};

// At most one mailbox per comma-separated piece; capped, as the text may be hostile.
size_t expectedMailboxes(const std::string& text)
{
    const size_t kCap = 1024;
    size_t pieces = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), COMMA));
    return std::min(pieces, kCap);
}

template <class Sink>
grammar::Parser<Sink> parserOver(const std::string& text, Sink& sink)
{
    return grammar::Parser<Sink>(text.data(), text.data() + text.size(), sink);
}

std::atomic<int> s_maxCommentDepth{kDefaultCommentDepth};

}  // namespace

void setMaxCommentDepth(int depth)
{
    s_maxCommentDepth.store(std::max(1, std::min(depth, kCommentDepthCeiling)),
                            std::memory_order_relaxed);
}

int maxCommentDepth() { return s_maxCommentDepth.load(std::memory_order_relaxed); }

bool mailbox_object::check(const std::string& text)
{
    CheckSink sink;
    auto parser = parserOver(text, sink);
    if (parser.mailbox() && parser.atEnd())
        return true;
    logger().errorExt("ERROR: rfc5322::mailbox_object::check: mailbox is not in rfc5322 format: %s",
                      text.c_str());
    return false;
}

bool mailbox_object::parse(const std::string& text, MailBox& box)
{
    // A mailbox read again must not keep a display name from its earlier address.
    box.clear();
    MailboxSink sink(box);
    auto parser = parserOver(text, sink);
    bool matched = parser.mailbox();
    if (!matched)
        box.clear();
    if (matched && parser.atEnd())
        return true;
    logger().errorExt("ERROR: rfc5322::mailbox_object::parse: mailbox is not in rfc5322 format: %s",
                      text.c_str());
    return false;
}

bool address_list_object::parse(const std::string& text, MailGroups& groups)
{
    groups.clear();
    AddressListSink sink(groups, expectedMailboxes(text));
    auto parser = parserOver(text, sink);
    bool matched = parser.addressList();
    if (!matched)
        groups.clear();
    if (matched && parser.atEnd())
        return true;
    logger().debugExt(
        "ERROR: rfc5322::address_list_object::parse: mail groups are not in rfc5322 format: %s",
        text.c_str());
    return false;
}

}  // namespace rfc5322
