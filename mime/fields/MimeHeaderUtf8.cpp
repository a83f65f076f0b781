// UTF-8 readers and parsed address fields of a header.
#include "charset/CharsetConverter.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/addresses/MimeFieldAddress.h"
#include "mime/coders/MimeUtf8.h"
#include "mime/fields/MimeHeader.h"

namespace {

// Accepts only shortest-form sequences. Leads C0, C1 and F5 or above are refused, three-byte
// values below 0x800 or in the surrogate range fail, and so do four-byte values outside
// 0x10000-0x10FFFF. For "\xC3\xA9", cp = (0x03 << 6) | 0x29 = 0xE9.
bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // The sequence needs bytes i through i+extra, so a lead too close to the end fails instead
        // of reading past the string.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// An encoded word is decoded first. Otherwise a charset reported with the parameter, as
// getParameter returns it, is used before any guessing.
std::string CMimeHeader::parameterToUtf8(const std::string& value, const std::string& charset) const
{
    if (value.size() >= 3 && value.compare(0, 2, "=?") == 0)
        return fromRFC822ToUtf8("Content-Disposition", value, "");
    if (!charset.empty())
        return charset::to_utf8(value, charset);
    // A plain token or quoted string names no character set: keep UTF-8 as it is, read other
    // bytes in the entity's character set, or as Latin-1 when it has none.
    if (isValidUtf8(value))
        return value;
    std::string entityCharset = getCharset();
    return charset::fromStringToString(
        value, entityCharset.empty() ? std::string("ISO-8859-1") : entityCharset, "UTF-8");
}

// The filename parameter of Content-Disposition is preferred. The charset is cleared before
// falling back to the Content-Type name, so one parameter's charset never applies to the other. A
// value of blanks only counts as missing.
std::string CMimeHeader::getFilenameUTF8() const
{
    std::string charset;
    std::string value = mime::trimSpace(getParameter("Content-Disposition", "filename", charset));
    if (value.empty()) {
        charset.clear();
        value = mime::trimSpace(getParameter("Content-Type", "name", charset));
    }
    return value.empty() ? std::string() : parameterToUtf8(value, charset);
}

std::string CMimeHeader::getNameUTF8() const
{
    std::string charset;
    std::string value = mime::trimSpace(getParameter("Content-Type", "name", charset));
    return value.empty() ? std::string() : parameterToUtf8(value, charset);
}

// The field's own charset wins over the entity's. A missing field or value gives an empty string.
std::string CMimeHeader::getFieldValueUTF8(const char* name) const
{
    CMimeField* field = getField(name);
    if (field == nullptr || field->getValue() == nullptr)
        return std::string();
    std::string source = field->getCharset().empty() ? getCharset() : field->getCharset();
    return charset::fromStringToString(field->getValue(), source, "UTF-8");
}

template <class T>
T CMimeHeader::getAddressValue(const char* name) const
{
    // The cast decides the result: a missing field, or one whose class is not the RFC 5322 field
    // for T, reads as a default T.
    auto* field = dynamic_cast<const rfc5322::TMimeFieldRFC5322<T>*>(getField(name));
    return field ? field->get() : T();
}

template <class T>
bool CMimeHeader::setAddressValue(const char* name, const T& value)
{
    // A new field comes from CreateMimeField, so its class is whatever the environment makes for
    // that name. False means the found or created field is not typed for T, and nothing was set.
    CMimeField* field = getField(name);
    if (field == nullptr) {
        boost::shared_ptr<CMimeField> created = CMimeEnvironment::CreateMimeField(name);
        created->setName(name);
        addField(created, false);
        field = created.get();
    }
    auto* typed = dynamic_cast<rfc5322::TMimeFieldRFC5322<T>*>(field);
    if (typed == nullptr)
        return false;
    typed->set(value);
    return true;
}

// The readers and writers below differ only in T, so a field typed for one address shape reads as
// empty through the others.
rfc5322::MailBox CMimeHeader::getMailBox(const char* name) const
{
    return getAddressValue<rfc5322::MailBox>(name);
}
rfc5322::MailGroup CMimeHeader::getMailBoxList(const char* name) const
{
    return getAddressValue<rfc5322::MailGroup>(name);
}
rfc5322::MailGroups CMimeHeader::getAddressList(const char* name) const
{
    return getAddressValue<rfc5322::MailGroups>(name);
}
bool CMimeHeader::setMailBox(const char* name, const rfc5322::MailBox& box)
{
    return setAddressValue(name, box);
}
bool CMimeHeader::setMailBoxList(const char* name, const rfc5322::MailGroup& group)
{
    return setAddressValue(name, group);
}
bool CMimeHeader::setAddressList(const char* name, const rfc5322::MailGroups& groups)
{
    return setAddressValue(name, groups);
}
