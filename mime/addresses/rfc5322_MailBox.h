// One RFC 5322 mailbox: display name, local part and domain as header text delivers them.
#pragma once

#include "mime/addresses/rfc5322_DisplayName.h"

#include <string>

namespace rfc5322 {

class MailBox {
public:
    MailBox() = default;
    // Parses `text` unless it is empty or an empty address; a failure is not reported.
    explicit MailBox(const std::string& text);

    MailBox& operator=(const std::string& text)
    {
        setRawString(text);
        return *this;
    }

    static bool check(const std::string& text);
    static bool is_empty_address(const std::string& text);

    // An empty text or empty address clears and answers true; otherwise the parse result.
    bool setRawString(const std::string& text);
    // The address from `mail`, the display name given decoded in `charset`; false (and nothing
    // changed) when `mail` is no mailbox.
    bool set(const std::string& displayName, const std::string& mail, const std::string& charset);

    DisplayName& getDisplayNameObject() { return m_displayName; }
    const DisplayName& getDisplayNameObject() const { return m_displayName; }
    // Decoded and unquoted, UTF-8.
    std::string getDisplayName() const { return m_displayName.get(); }
    const std::string& getRawDisplayName() const { return m_displayName.getRawString(); }
    const std::string& getRawLocalPart() const { return m_localPart; }
    std::string getLocalPart() const { return m_localPart; }
    const std::string& getRawDomain() const { return m_domain; }
    std::string getDomain() const { return m_domain; }

    void setRawDisplayName(const std::string& text, bool = false)
    {
        m_displayName.setRawString(text);
    }
    void setRawLocalPart(const std::string& text, bool = false) { m_localPart = text; }
    void setRawDomain(const std::string& text, bool = false) { m_domain = text; }

    bool isComplete() const { return !m_localPart.empty() && !m_domain.empty(); }
    // local@domain when both are there, else "".
    std::string getMail() const;
    // "<local@domain>", or "<>".
    std::string getAngledMail() const;
    std::string getSmtpMail() const { return getAngledMail(); }
    // Header-text display name, a blank and the angled address (the address alone without a name).
    std::string getRawString() const;
    // The same with the decoded display name.
    std::string getMimeMail() const;

    void clear();

private:
    DisplayName m_displayName;
    std::string m_localPart;
    std::string m_domain;
};

}  // namespace rfc5322
