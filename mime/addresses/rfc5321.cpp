// SMTP envelope mailboxes and their lists.
#include "mime/addresses/rfc5321.h"

#include <algorithm>

namespace rfc5321 {

const std::string g_postmaster = "postmaster";
const std::string g_angled_postmaster = "<" + g_postmaster + ">";
const rfc5322::CharClass WSP(rfc5322::isWsp);
const std::string CRLF = "\r\n";
const char LT = '<', GT = '>';

MailBox::MailBox(const std::string& text)
{
    // These early returns skip update(), so the angled form stays empty instead of the "<>" that
    // clear() gives.
    if (text.empty() || is_empty_address(text))
        return;
    if (!path_object::parse(text, *this))
        clear();
}

MailBox& MailBox::operator=(const std::string& text)
{
    set(text);
    return *this;
}

bool MailBox::check(const std::string& text) { return path_object::check(text); }

bool MailBox::is_empty_address(const std::string& text)
{
    return rfc5322::isEmptyAddressText(text);
}

bool MailBox::set(const std::string& text)
{
    if (text.empty() || is_empty_address(text)) {
        clear();
        return true;
    }
    // On success, parse has written both parts through setLocalPart and setDomain, and each of
    // these rebuilds the mail forms.
    if (path_object::parse(text, *this))
        return true;
    clear();
    return false;
}

void MailBox::setLocalPart(const std::string& text)
{
    m_localPart = text;
    update();
}

void MailBox::setDomain(const std::string& text)
{
    m_domain = text;
    update();
}

void MailBox::clear()
{
    m_localPart.clear();
    m_domain.clear();
    update();
}

void MailBox::update()
{
    // A mailbox needs both parts; without a domain, only a local part equal to postmaster in any
    // case is kept, so "<Postmaster>" gives mail "Postmaster".
    if (!m_localPart.empty() && !m_domain.empty())
        m_mail = m_localPart + "@" + m_domain;
    else if (rfc5322::equalsIgnoringAsciiCase(m_localPart, g_postmaster))
        m_mail = m_localPart;
    else
        m_mail.clear();
    // Built on every call, so a box with no mail has the angled form "<>".
    m_angledMail = "<" + m_mail + ">";
}

bool MailBoxList::set(const std::string& text)
{
    if (text.empty()) {
        m_mailBoxes.clear();
        return true;
    }
    std::vector<std::string> pieces;
    std::string::size_type from = 0;
    for (;;) {
        // Every comma splits, and the last piece runs to the end: "a@b,,c@d" gives three pieces,
        // the middle one an empty, cleared box.
        std::string::size_type comma = text.find(',', from);
        pieces.push_back(
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    // Existing boxes are reused, but set either overwrites both parts of each or clears it, so
    // nothing from an earlier list carries over.
    m_mailBoxes.resize(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        m_mailBoxes[i].set(pieces[i]);
    return true;
}

MailBox* MailBoxList::findMail(const std::string& mail)
{
    // The non-const form calls the const one and casts its answer back.
    return const_cast<MailBox*>(static_cast<const MailBoxList&>(*this).findMail(mail));
}

const MailBox* MailBoxList::findMail(const std::string& mail) const
{
    // by_mail parses the query too, so "<a@b>" finds the box of a@b; a query that is no path
    // matches the first box whose mail is empty.
    auto it = std::find_if(m_mailBoxes.begin(), m_mailBoxes.end(), by_mail(mail));
    return it == m_mailBoxes.end() ? nullptr : &*it;
}

namespace {

// Calls the given getter on each box, keeping the list order.
std::vector<std::string> valuesOf(const std::vector<MailBox>& boxes,
                                  const std::string& (MailBox::*value)() const)
{
    std::vector<std::string> out;
    out.reserve(boxes.size());
    for (const MailBox& box : boxes)
        out.push_back((box.*value)());
    return out;
}

}  // namespace

std::vector<std::string> MailBoxList::getMailList() const
{
    return valuesOf(m_mailBoxes, &MailBox::getMail);
}
std::vector<std::string> MailBoxList::getSmtpList() const
{
    return valuesOf(m_mailBoxes, &MailBox::getSmtpMail);
}

std::string MailBoxList::getMailString() const { return rfc5322::joinWithCommas(getMailList()); }
std::string MailBoxList::getSmtpString() const { return rfc5322::joinWithCommas(getSmtpList()); }

}  // namespace rfc5321
