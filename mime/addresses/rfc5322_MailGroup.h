// RFC 5322 groups and address lists.
#pragma once

#include "mime/addresses/rfc5322_MailBox.h"

#include <string>
#include <vector>

namespace rfc5322 {

// A named group, or the unnamed list of mailboxes that stand outside any group.
class MailGroup {
public:
    typedef std::vector<MailBox>::iterator iterator;
    typedef std::vector<MailBox>::const_iterator const_iterator;

    // Finds a mailbox by its plain address, compared byte for byte.
    class by_mail {
    public:
        explicit by_mail(const std::string& text) : m_box(text), m_mail(m_box.getMail()) {}
        bool operator()(const MailBox& box) const { return box.getMail() == m_mail; }

    private:
        MailBox m_box;
        std::string m_mail;
    };

    MailGroup() = default;
    // Every mailbox of the address list in `text`, group names dropped.
    explicit MailGroup(const std::string& text);
    MailGroup(const std::string& text, const std::string& name);
    // Left empty on purpose: nothing builds a group from a single mailbox.
    explicit MailGroup(const MailBox&) {}

    MailGroup& operator=(const std::string& text);
    bool setRawString(const std::string& text);
    bool set(const std::string&, const std::string&) { return false; }

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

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
    // Removes the mailboxes; the name stays.
    void clear() { m_mailBoxes.clear(); }
    void reserve(size_t count) { m_mailBoxes.reserve(count); }

    void addMailBox() { m_mailBoxes.emplace_back(); }
    void addMailBox(const std::string& text) { m_mailBoxes.emplace_back(text); }
    void addMailBox(const MailBox& box) { m_mailBoxes.push_back(box); }

    MailBox* findMail(const std::string& mail);
    const MailBox* findMail(const std::string& mail) const;

    std::vector<std::string> getMailList() const;
    std::vector<std::string> getSmtpList() const;
    std::vector<std::string> getMimeList() const;
    std::string getMailString() const;
    std::string getSmtpString() const;
    std::string getMimeString() const;
    // "name:" mailboxes joined by "," ";" for a named group; the mailboxes alone otherwise.
    std::string getRawString() const;

private:
    std::string m_name;
    std::vector<MailBox> m_mailBoxes;
};

// An address list: groups in the order of the text.
class MailGroups {
public:
    typedef std::vector<MailGroup>::iterator iterator;
    typedef std::vector<MailGroup>::const_iterator const_iterator;

    MailGroups() = default;
    // Parses `text` unless it is empty; a failure keeps what the matching prefix gave.
    MailGroups(const std::string& text, bool);
    // Left empty on purpose: nothing builds a list from a single mailbox or group.
    explicit MailGroups(const MailBox&) {}
    explicit MailGroups(const MailGroup&) {}

    MailGroups& operator=(const std::string& text);
    MailGroups& operator=(const std::vector<std::string>&) { return *this; }
    // An empty text clears and answers true; a failed parse clears and answers false.
    bool setRawString(const std::string& text);
    bool set(const std::string&, const std::string&) { return false; }

    void addMailGroup(const std::string& name);

    size_t size() const { return m_groups.size(); }
    size_t getMailBoxCount() const;
    MailGroup& operator[](size_t index) { return m_groups[index]; }
    const MailGroup& operator[](size_t index) const { return m_groups[index]; }
    MailGroup& back() { return m_groups.back(); }
    const MailGroup& back() const { return m_groups.back(); }
    iterator begin() { return m_groups.begin(); }
    iterator end() { return m_groups.end(); }
    const_iterator begin() const { return m_groups.begin(); }
    const_iterator end() const { return m_groups.end(); }
    iterator erase(iterator it) { return m_groups.erase(it); }
    void clear() { m_groups.clear(); }

    std::vector<std::string> getMailList() const;
    std::vector<std::string> getSmtpList() const;
    std::vector<std::string> getMimeList() const;
    std::string getMailString() const;
    std::string getSmtpString() const;
    std::string getMimeString() const;
    std::string getRawString() const;

    // Every mailbox of every group, in order, in one unnamed group.
    operator MailGroup() const;

private:
    std::vector<MailGroup> m_groups;
};

}  // namespace rfc5322
