// SMTP envelope addresses (RFC 5321 paths): the mailbox of one MAIL FROM / RCPT TO path and a
// comma-separated list of them.
#pragma once

#include "mime/addresses/rfc5322_chars.h"

#include <string>
#include <vector>

namespace rfc5321 {

extern const std::string g_postmaster;         // "postmaster"
extern const std::string g_angled_postmaster;  // "<postmaster>"
// What the empty-path test reads.
extern const rfc5322::CharClass WSP;
extern const std::string CRLF;
extern const char LT, GT;

class MailBox {
public:
    MailBox() = default;
    // An empty text or an empty path leaves every member empty; a text that is no path
    // leaves the mailbox cleared.
    explicit MailBox(const std::string& text);

    MailBox& operator=(const std::string& text);

    static bool check(const std::string& text);
    // Blanks, "<>" with blanks around or inside it, each optionally followed by CR LF.
    static bool is_empty_address(const std::string& text);

    // An empty text or empty path clears and answers true; otherwise parses, clearing on failure.
    bool set(const std::string& text);

    void setLocalPart(const std::string& text);
    void setDomain(const std::string& text);

    const std::string& getLocalPart() const { return m_localPart; }
    const std::string& getDomain() const { return m_domain; }
    const std::string& getMail() const { return m_mail; }
    const std::string& getAngledMail() const { return m_angledMail; }
    const std::string& getSmtpMail() const { return m_angledMail; }

    // Empties the parts and the mail; the angled form becomes "<>".
    void clear();
    void update();

private:
    std::string m_localPart;
    std::string m_domain;
    std::string m_mail;
    std::string m_angledMail;
};

class MailBoxList {
public:
    typedef std::vector<MailBox>::iterator iterator;
    typedef std::vector<MailBox>::const_iterator const_iterator;

    // Finds a mailbox by its plain address, compared byte for byte.
    class by_mail {
    public:
        explicit by_mail(const std::string& text) : m_box(text) {}
        bool operator()(const MailBox& box) const { return box.getMail() == m_box.getMail(); }

    private:
        MailBox m_box;
    };

    MailBoxList() = default;
    explicit MailBoxList(const std::string& text) { set(text); }
    explicit MailBoxList(const MailBox& box) : m_mailBoxes(1, box) {}

    MailBoxList& operator=(const std::string& text)
    {
        set(text);
        return *this;
    }

    // Splits at every ',' and sets each piece; pieces that are no path stay cleared. Always true.
    bool set(const std::string& text);

    size_t size() const { return m_mailBoxes.size(); }
    MailBox& operator[](size_t index) { return m_mailBoxes[index]; }
    const MailBox& operator[](size_t index) const { return m_mailBoxes[index]; }
    MailBox& back() { return m_mailBoxes.back(); }
    const MailBox& back() const { return m_mailBoxes.back(); }
    iterator begin() { return m_mailBoxes.begin(); }
    iterator end() { return m_mailBoxes.end(); }
    const_iterator begin() const { return m_mailBoxes.begin(); }
    const_iterator end() const { return m_mailBoxes.end(); }
    iterator erase(iterator it) { return m_mailBoxes.erase(it); }
    void clear() { m_mailBoxes.clear(); }

    void addMailBox() { m_mailBoxes.emplace_back(); }
    void addMailBox(const std::string& text) { m_mailBoxes.emplace_back(text); }
    void addMailBox(const MailBox& box) { m_mailBoxes.push_back(box); }

    MailBox* findMail(const std::string& mail);
    const MailBox* findMail(const std::string& mail) const;

    std::vector<std::string> getMailList() const;
    std::vector<std::string> getSmtpList() const;
    std::string getMailString() const;
    std::string getSmtpString() const;

private:
    std::vector<MailBox> m_mailBoxes;
};

// The SMTP path grammar with its two entries.
class path_object {
public:
    // "<postmaster>" in any case, or one whole path.
    static bool check(const std::string& text);
    // Stores the local part and the domain as written; clears the box when the text is no path.
    static bool parse(const std::string& text, MailBox& box);
};

bool check(const std::string& text);
bool parse(const std::string& text, MailBox& box);

}  // namespace rfc5321
