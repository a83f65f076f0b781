// The field list of a header: lookups, changes, loading and storing.
#include "mime/fields/MimeHeader.h"

#include "mime/coders/MimeChar.h"
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool sameName(const boost::shared_ptr<CMimeField>& field, const char* name)
{
    return name != nullptr && mime::asciiEqualNoCase(field->getName(), name);
}

}  // namespace

void CMimeHeader::addField(boost::shared_ptr<CMimeField> field, bool front)
{
    if (!field) return;
    if (front) m_fields.push_front(field);
    else m_fields.push_back(field);
}

static boost::shared_ptr<CMimeField> makeField(const char* name, const char* value, const char* charset)
{
    boost::shared_ptr<CMimeField> field = CMimeEnvironment::CreateMimeField(name);
    field->setName(name);
    field->setValue(value);
    if (charset != nullptr) field->setCharset(charset);
    return field;
}

void CMimeHeader::addFieldValue(const char* name, const char* value, const char* charset, bool front)
{
    addField(makeField(name, value, charset), front);
}

void CMimeHeader::setField(boost::shared_ptr<CMimeField> field, bool front)
{
    if (!field) return;
    auto it = findField(field->getName());
    if (it != m_fields.rend()) *it = field;
    else addField(field, front);
}

void CMimeHeader::setFieldValue(const char* name, const char* value, const char* charset, bool front)
{
    setField(makeField(name, value, charset), front);
}

void CMimeHeader::setFieldCharset(const char* name, const char* charset)
{
    CMimeField* field = getField(name);
    if (field != nullptr) {
        field->setCharset(charset);
        return;
    }
    boost::shared_ptr<CMimeField> created = CMimeEnvironment::CreateMimeField(name);
    created->setName(name);
    created->setCharset(charset);
    setField(created, false);
}

void CMimeHeader::setContentType(const char* value, const char* charset)
{
    setFieldValue("Content-Type", value, charset, false);
}

CMimeHeader::FieldList::reverse_iterator CMimeHeader::findField(const char* name)
{
    return std::find_if(m_fields.rbegin(), m_fields.rend(),
                        [name](const boost::shared_ptr<CMimeField>& f) { return sameName(f, name); });
}

CMimeHeader::FieldList::const_reverse_iterator CMimeHeader::findField(const char* name) const
{
    return std::find_if(m_fields.rbegin(), m_fields.rend(),
                        [name](const boost::shared_ptr<CMimeField>& f) { return sameName(f, name); });
}

CMimeField* CMimeHeader::getField(const char* name) const
{
    auto it = findField(name);
    return it == m_fields.rend() ? nullptr : it->get();
}

boost::shared_ptr<CMimeField> CMimeHeader::getFieldObject(const char* name) const
{
    auto it = findField(name);
    return it == m_fields.rend() ? boost::shared_ptr<CMimeField>() : *it;
}

CMimeHeader::FieldList CMimeHeader::getFields(const char* name) const
{
    FieldList found;
    for (const auto& field : m_fields)
        if (sameName(field, name)) found.push_back(field);
    return found;
}

int CMimeHeader::getFieldsCount(const char* name) const
{
    return static_cast<int>(std::count_if(m_fields.begin(), m_fields.end(),
                                          [name](const boost::shared_ptr<CMimeField>& f) { return sameName(f, name); }));
}

const char* CMimeHeader::getFieldValue(const char* name) const
{
    CMimeField* field = getField(name);
    return field ? field->getValue() : nullptr;
}

std::string CMimeHeader::getFieldValueStr(const char* name) const
{
    const char* value = getFieldValue(name);
    return value ? std::string(value) : std::string();
}

const char* CMimeHeader::getContentType() const { return getFieldValue("Content-Type"); }
const char* CMimeHeader::getDisposition() const { return getFieldValue("Content-Disposition"); }
const char* CMimeHeader::getTransferEncoding() const { return getFieldValue("Content-Transfer-Encoding"); }

std::string CMimeHeader::getParameter(const char* fieldName, const char* parameter, std::string& charset) const
{
    CMimeField* field = getField(fieldName);
    std::string value;
    if (field != nullptr && !field->getParameterEx(parameter, value, charset)) value.clear();
    return value;
}

static std::string parameterOf(const CMimeHeader& header, const char* field, const char* parameter)
{
    std::string charset;
    return header.getParameter(field, parameter, charset);
}

std::string CMimeHeader::getCharset() const { return parameterOf(*this, "Content-Type", "charset"); }
std::string CMimeHeader::getBoundary() const { return parameterOf(*this, "Content-Type", "boundary"); }
std::string CMimeHeader::getName() const { return parameterOf(*this, "Content-Type", "name"); }
std::string CMimeHeader::getFilename() const { return parameterOf(*this, "Content-Disposition", "filename"); }

std::map<std::string, std::string> CMimeHeader::getParams(const char* name) const
{
    CMimeField* field = getField(name);
    return field ? field->getParams() : std::map<std::string, std::string>();
}

int CMimeHeader::load(const char* data, int size)
{
    m_fields.clear();
    if (data == nullptr || size <= 0) return 0;
    const char* end = data + size;
    if (!FindString(data, "\r\n\r\n", end) && !FindString(data, "\n\n", end)) return 0;
    int offset = 0;
    while (offset < size && data[offset] != '\0' && data[offset] != '\r' && data[offset] != '\n') {
        const char* p = data + offset;
        while (p < end && CMimeChar::IsSpace(static_cast<unsigned char>(*p)) && *p != '\r' && *p != '\n') {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (lf == nullptr) return offset;
            p = lf + 1;
        }
        const char* colon = LineFind(p, end, ':');
        std::string name = colon ? std::string(p, colon) : std::string();
        boost::shared_ptr<CMimeField> field = CMimeEnvironment::CreateMimeField(colon ? name.c_str() : nullptr);
        int consumed = field->load(data + offset, size - offset);
        if (consumed <= 0) {
            field.reset(new CMimeFieldV1);
            consumed = field->load(data + offset, size - offset);
            if (consumed <= 0) return consumed;
        }
        offset += consumed;
        m_fields.push_back(field);
    }
    if (offset < size) return std::min(size, offset + (data[offset] == '\r' ? 2 : 1));
    return offset;
}

int CMimeHeader::getLength() const
{
    int length = 2;
    for (const auto& field : m_fields) length += field->getLength();
    return length;
}

int CMimeHeader::store(char* buffer, int size) const
{
    if (buffer == nullptr || size < 0) return 0;
    int written = 0;
    for (const auto& field : m_fields) {
        int n = field->store(buffer + written, size - written);
        if (n <= 0) return n;
        written += n;
    }
    if (size - written < 2) return 0;
    buffer[written++] = '\r';
    buffer[written++] = '\n';
    return written;
}

int CMimeHeader::store(std::string& out) const
{
    out.clear();
    std::vector<char> scratch;
    for (const auto& field : m_fields) {
        int length = field->getLength();
        if (length <= 0) {
            out.clear();
            return 0;
        }
        scratch.assign(static_cast<size_t>(length), '\0');
        int n = field->store(scratch.data(), length);
        if (n <= 0) {
            out.clear();
            return n;
        }
        out.append(scratch.data(), static_cast<size_t>(n));
    }
    out += "\r\n";
    return static_cast<int>(out.size());
}
