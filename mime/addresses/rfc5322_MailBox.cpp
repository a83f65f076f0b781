/*
 * Parses one mailbox through mailbox_object::parse, which fills this object, and renders it back
 * as text. Empty text and empty-address text such as " <> " skip the parser. Renderers build
 * local@domain only when both parts are set, wrap it in angle brackets and put the raw or decoded
 * display name in front of it.
 */
#include "mime/addresses/rfc5322_MailBox.h"

#include "mime/addresses/rfc5322_chars.h"
#include "mime/addresses/rfc5322_objects.h"

namespace rfc5322 {

MailBox::MailBox(const std::string& text)
{
    if (!text.empty() && !is_empty_address(text))
        mailbox_object::parse(text, *this);
}

bool MailBox::check(const std::string& text) { return mailbox_object::check(text); }

bool MailBox::is_empty_address(const std::string& text) { return isEmptyAddressText(text); }

bool MailBox::setRawString(const std::string& text)
{
    if (text.empty() || is_empty_address(text)) {
        clear();
        return true;
    }
    return mailbox_object::parse(text, *this);
}

bool MailBox::set(const std::string& displayName, const std::string& mail,
                  const std::string& charset)
{
    MailBox parsed;
    // Parsing into a temporary means a failure leaves this mailbox as it was; any display name
    // read from `mail` is then replaced by the given one.
    if (!mailbox_object::parse(mail, parsed))
        return false;
    *this = std::move(parsed);
    m_displayName.set(displayName, charset);
    return true;
}

std::string MailBox::getMail() const
{
    // An incomplete mailbox gives "", so getAngledMail then yields "<>".
    if (!isComplete())
        return std::string();
    std::string mail;
    mail.reserve(m_localPart.size() + m_domain.size() + 1);
    mail += m_localPart;
    mail += AT;
    mail += m_domain;
    return mail;
}

std::string MailBox::getAngledMail() const
{
    std::string angled(1, LT);
    angled += getMail();
    angled += GT;
    return angled;
}

std::string MailBox::getRawString() const
{
    const std::string& name = getRawDisplayName();
    // Without a name the result is the angled address alone, e.g. "<a@b>"; with one it is "Ann
    // <a@b>".
    return name.empty() ? getAngledMail() : name + SP + getAngledMail();
}

std::string MailBox::getMimeMail() const
{
    const std::string& name = m_displayName.get();
    return name.empty() ? getAngledMail() : name + SP + getAngledMail();
}

void MailBox::clear()
{
    m_displayName.clear();
    m_localPart.clear();
    m_domain.clear();
}

}  // namespace rfc5322
