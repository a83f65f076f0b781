// The header block of a MIME entity or mail message: an ordered list of fields with lookups by
// name (ASCII case ignored; the last field of a name wins), loading and storing, media type
// classification, Content-Type building, UTF-8 readers and parsed address fields.
//
// A large header keeps an index from each name to the last field of that name, so that a
// header built field by field with setField takes time linear in its fields. The index assumes
// that a field's name stays as it was while the header holds the field.
#pragma once

#include "mime/addresses/rfc5322.h"
#include "mime/fields/MimeField.h"
#include "mime/fields/MimeType.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class CMimeHeader {
public:
    typedef std::list<boost::shared_ptr<CMimeField>> FieldList;

    // Media type numbers of getMediaType: 0-6 index m_TypeTable.
    enum MediaType {
        MEDIA_TEXT,
        MEDIA_IMAGE,
        MEDIA_AUDIO,
        MEDIA_VIDEO,
        MEDIA_APPLICATION,
        MEDIA_MULTIPART,
        MEDIA_MESSAGE,
        MEDIA_UNKNOWN,
        MEDIA_NONE
    };

    struct MediaTypeCvt {
        int nMediaType;
        const char* pszSubType;
        const char* pszFileExt;
    };
    static const char* const m_TypeTable[];
    static const MediaTypeCvt m_TypeCvtTable[];

    CMimeHeader() = default;
    // A copy holds the same field objects, in the same order.
    CMimeHeader(const CMimeHeader& other) : m_fields(other.m_fields) {}
    CMimeHeader& operator=(const CMimeHeader& other);
    virtual ~CMimeHeader() { clearFields(); }

    virtual std::string getCharset() const;
    virtual void clear() { clearFields(); }
    virtual int getLength() const;
    virtual int store(char* buffer, int size) const;
    // The length of the header block including the empty line that ends it, or 0.
    virtual int load(const char* data, int size);
    virtual int store(std::string& out) const;

    // The list itself, for callers that edit it: the header stops indexing it from then on, so
    // lookups stay right whatever the caller does with it.
    FieldList& fields();
    const FieldList& fields() const { return m_fields; }

    void addField(boost::shared_ptr<CMimeField> field, bool front);
    void addFieldValue(const char* name, const char* value, const char* charset, bool front);
    void setField(boost::shared_ptr<CMimeField> field, bool front);
    void setFieldValue(const char* name, const char* value, const char* charset, bool front);
    void setFieldCharset(const char* name, const char* charset);
    void setContentType(const char* value, const char* charset);

    FieldList::reverse_iterator findField(const char* name);
    FieldList::const_reverse_iterator findField(const char* name) const;
    CMimeField* getField(const char* name) const;
    boost::shared_ptr<CMimeField> getFieldObject(const char* name) const;
    FieldList getFields(const char* name) const;
    int getFieldsCount(const char* name) const;

    const char* getFieldValue(const char* name) const;
    std::string getFieldValueStr(const char* name) const;
    const char* getContentType() const;
    const char* getDisposition() const;
    const char* getTransferEncoding() const;
    std::string getParameter(const char* field, const char* parameter, std::string& charset) const;
    std::string getBoundary() const;
    std::string getName() const;
    std::string getFilename() const;
    std::map<std::string, std::string> getParams(const char* name) const;

    int getMediaType() const;
    std::string getMainType() const;
    std::string getSubType() const;
    void setCharset(const char* charset);
    void setName(const char* fileName);
    CMimeField* setBoundary(const char* boundary, MimeContentType::Type type);

    std::string getFilenameUTF8() const;
    std::string getNameUTF8() const;
    std::string getFieldValueUTF8(const char* name) const;

    rfc5322::MailBox getMailBox(const char* name) const;
    rfc5322::MailGroup getMailBoxList(const char* name) const;
    rfc5322::MailGroups getAddressList(const char* name) const;
    bool setMailBox(const char* name, const rfc5322::MailBox& box);
    bool setMailBoxList(const char* name, const rfc5322::MailGroup& group);
    bool setAddressList(const char* name, const rfc5322::MailGroups& groups);

    rfc5322::MailGroup getFrom() const { return getMailBoxList("From"); }
    rfc5322::MailBox getSender() const { return getMailBox("Sender"); }
    rfc5322::MailGroups getTo() const { return getAddressList("To"); }
    rfc5322::MailGroups getCc() const { return getAddressList("Cc"); }
    rfc5322::MailGroups getBcc() const { return getAddressList("Bcc"); }
    rfc5322::MailGroups getReplyTo() const { return getAddressList("Reply-To"); }

protected:
    // Replaces the whole list (a clone shares the field objects of its source).
    void assignFields(const FieldList& fields);

private:
    // Headers of fewer fields are searched from the back: the index would cost more than it saves.
    static const size_t kIndexFrom = 32;

    // The last field of the name, or the end of the list. The non-const form builds the index
    // of a large header; the const form uses it when it is there.
    FieldList::iterator findLast(const char* name);
    FieldList::const_iterator findLast(const char* name) const;
    FieldList::const_iterator searchLast(const char* name) const;
    FieldList::const_iterator indexedLast(const char* name) const;
    void buildIndex();
    void dropIndex();
    void clearFields();

    FieldList m_fields;
    // ASCII lower-cased name -> the last field of that name; made only for a large header.
    std::unique_ptr<std::unordered_map<std::string, FieldList::iterator>> m_index;
    // fields() handed the list out for editing: no index any more.
    bool m_listHandedOut = false;

    // A file name or name parameter as UTF-8, from the character set it reported.
    std::string parameterToUtf8(const std::string& value, const std::string& charset) const;
    template <class T>
    T getAddressValue(const char* name) const;
    template <class T>
    bool setAddressValue(const char* name, const T& value);
};

// Splits a field value at ';' into keys and values ("attachment; filename=a" gives
// {attachment: "", filename: a}); values are decoded to UTF-8.
std::map<std::string, std::string> ParseFieldValue(const std::string& value);
