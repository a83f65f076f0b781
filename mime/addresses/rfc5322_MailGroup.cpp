/*
 * Reads groups and address lists from header text with address_list_object::parse and renders them
 * back as lists or comma-joined strings. MailGroups keeps one MailGroup per group in text order. A
 * MailGroup built from text parses a whole MailGroups and flattens it through MailGroups::operator
 * MailGroup, so group names are dropped and the flat group has no name. Every list getter calls
 * one MailBox renderer per box through appendValues, and every string getter joins that list with
 * joinWithCommas.
 */
#include "mime/addresses/rfc5322_MailGroup.h"

#include "mime/addresses/rfc5322_chars.h"
#include "mime/addresses/rfc5322_objects.h"

#include <algorithm>

namespace rfc5322 {
namespace {

// Appends to `out` without clearing it, which lets MailGroups collect the boxes of all its groups
// into one vector.
template <class Boxes>
void appendValues(const Boxes& boxes, std::string (MailBox::*value)() const,
                  std::vector<std::string>& out)
{
    for (const MailBox& box : boxes)
        out.push_back((box.*value)());
}

}  // namespace

// ---- MailGroup ----

MailGroup::MailGroup(const std::string& text)
{
    // The parse result is not checked; whatever the list yielded is flattened and assigned, so the
    // name ends up empty.
    if (!text.empty())
        *this = MailGroup(MailGroups(text, true));
}

MailGroup::MailGroup(const std::string& text, const std::string& name) : m_name(name)
{
    if (!text.empty())
        m_mailBoxes = MailGroup(MailGroups(text, true)).m_mailBoxes;
}

MailGroup& MailGroup::operator=(const std::string& text)
{
    // An empty text keeps the name, since clear() removes only the mailboxes; any other text
    // replaces the whole group, name included, with an unnamed flat one.
    if (text.empty())
        clear();
    else
        *this = MailGroup(MailGroups(text, true));
    return *this;
}

bool MailGroup::setRawString(const std::string& text)
{
    if (text.empty()) {
        clear();
        return true;
    }
    MailGroups list;
    // A failed parse leaves no mailboxes behind, but the name stays.
    if (!address_list_object::parse(text, list)) {
        clear();
        return false;
    }
    *this = MailGroup(list);
    return true;
}

MailBox* MailGroup::findMail(const std::string& mail)
{
    return const_cast<MailBox*>(static_cast<const MailGroup&>(*this).findMail(mail));
}

const MailBox* MailGroup::findMail(const std::string& mail) const
{
    // The needle is parsed once as a mailbox; incomplete boxes render as "", so a needle without a
    // full address matches the first incomplete box.
    auto it = std::find_if(m_mailBoxes.begin(), m_mailBoxes.end(), by_mail(mail));
    return it == m_mailBoxes.end() ? nullptr : &*it;
}

std::vector<std::string> MailGroup::getMailList() const
{
    std::vector<std::string> out;
    out.reserve(size());
    appendValues(m_mailBoxes, &MailBox::getMail, out);
    return out;
}

std::vector<std::string> MailGroup::getSmtpList() const
{
    std::vector<std::string> out;
    out.reserve(size());
    appendValues(m_mailBoxes, &MailBox::getSmtpMail, out);
    return out;
}

std::vector<std::string> MailGroup::getMimeList() const
{
    std::vector<std::string> out;
    out.reserve(size());
    appendValues(m_mailBoxes, &MailBox::getMimeMail, out);
    return out;
}

std::string MailGroup::getMailString() const { return joinWithCommas(getMailList()); }
std::string MailGroup::getSmtpString() const { return joinWithCommas(getSmtpList()); }
std::string MailGroup::getMimeString() const { return joinWithCommas(getMimeList()); }

std::string MailGroup::getRawString() const
{
    // Example: name "team" with two boxes gives "team:Ann <a@b>,<c@d>;", and with none it gives
    // "team:;".
    std::string out;
    if (!m_name.empty())
        out = m_name + COLON;
    for (size_t i = 0; i < m_mailBoxes.size(); ++i) {
        if (i > 0)
            out += COMMA;
        out += m_mailBoxes[i].getRawString();
    }
    if (!m_name.empty())
        out += SEMICOLON;
    return out;
}

// ---- MailGroups ----

MailGroups::MailGroups(const std::string& text, bool)
{
    // The parse result is ignored here.
    if (!text.empty())
        address_list_object::parse(text, *this);
}

MailGroups& MailGroups::operator=(const std::string& text)
{
    if (text.empty())
        clear();
    else
        address_list_object::parse(text, *this);
    return *this;
}

bool MailGroups::setRawString(const std::string& text)
{
    if (text.empty()) {
        clear();
        return true;
    }
    // On failure the list is cleared, so no partly parsed groups remain.
    if (address_list_object::parse(text, *this))
        return true;
    clear();
    return false;
}

void MailGroups::addMailGroup(const std::string& name)
{
    // New mailboxes for this group are then added through back().
    m_groups.emplace_back();
    m_groups.back().setName(name);
}

size_t MailGroups::getMailBoxCount() const
{
    size_t count = 0;
    for (const MailGroup& group : m_groups)
        count += group.size();
    return count;
}

std::vector<std::string> MailGroups::getMailList() const
{
    std::vector<std::string> out;
    out.reserve(getMailBoxCount());
    for (const MailGroup& group : m_groups)
        appendValues(group, &MailBox::getMail, out);
    return out;
}

std::vector<std::string> MailGroups::getSmtpList() const
{
    std::vector<std::string> out;
    out.reserve(getMailBoxCount());
    for (const MailGroup& group : m_groups)
        appendValues(group, &MailBox::getSmtpMail, out);
    return out;
}

std::vector<std::string> MailGroups::getMimeList() const
{
    std::vector<std::string> out;
    out.reserve(getMailBoxCount());
    for (const MailGroup& group : m_groups)
        appendValues(group, &MailBox::getMimeMail, out);
    return out;
}

std::string MailGroups::getMailString() const { return joinWithCommas(getMailList()); }
std::string MailGroups::getSmtpString() const { return joinWithCommas(getSmtpList()); }
std::string MailGroups::getMimeString() const { return joinWithCommas(getMimeList()); }

std::string MailGroups::getRawString() const
{
    std::string out;
    // A group that renders as "" at the front gets no comma after it, because the comma depends on
    // text already written.
    for (const MailGroup& group : m_groups) {
        if (!out.empty())
            out += COMMA;
        out += group.getRawString();
    }
    return out;
}

MailGroups::operator MailGroup() const
{
    MailGroup flat;
    for (const MailGroup& group : m_groups)
        for (const MailBox& box : group)
            flat.addMailBox(box);
    return flat;
}

}  // namespace rfc5322
