// The field list of a header: lookups, changes, loading and storing.
#include "mime/fields/MimeHeader.h"

#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

bool sameName(const boost::shared_ptr<CMimeField>& field, const char* name)
{
    return name != nullptr && mime::asciiEqualNoCase(field->getName(), name);
}

}  // namespace

// Copies the other header's field pointers, so both headers then share the same field objects.
CMimeHeader& CMimeHeader::operator=(const CMimeHeader& other)
{
    if (this != &other)
        assignFields(other.m_fields);
    return *this;
}

// Once the list is handed out for outside changes, the index is dropped and the non-const findLast
// no longer builds one, since iterators it holds could go stale unseen.
CMimeHeader::FieldList& CMimeHeader::fields()
{
    m_listHandedOut = true;
    dropIndex();
    return m_fields;
}

void CMimeHeader::assignFields(const FieldList& fields)
{
    dropIndex();
    m_fields = fields;
}

void CMimeHeader::clearFields()
{
    dropIndex();
    m_fields.clear();
}

void CMimeHeader::dropIndex() { m_index.reset(); }

// Walking front to back leaves each lowercased name mapped to its last field, the same one
// searchLast finds.
void CMimeHeader::buildIndex()
{
    m_index.reset(new std::unordered_map<std::string, FieldList::iterator>);
    m_index->reserve(m_fields.size());
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        (*m_index)[mime::asciiToLower((*it)->getName())] = it;  // later fields win
}

// Searches from the back so the last field of the name is found, then turns the reverse position
// into the matching forward iterator, or end when there is none.
CMimeHeader::FieldList::const_iterator CMimeHeader::searchLast(const char* name) const
{
    auto found =
        std::find_if(m_fields.rbegin(), m_fields.rend(),
                     [name](const boost::shared_ptr<CMimeField>& f) { return sameName(f, name); });
    return found == m_fields.rend() ? m_fields.end() : std::prev(found.base());
}

// The index's answer when it still names a field of that name; otherwise the search's.
CMimeHeader::FieldList::const_iterator CMimeHeader::indexedLast(const char* name) const
{
    // An index miss means there is no field of that name, so no search follows.
    auto hit = m_index->find(mime::asciiToLower(name));
    if (hit == m_index->end())
        return m_fields.end();
    FieldList::const_iterator it = hit->second;
    // The indexed field may no longer carry the name, since getField hands out fields whose names
    // can be changed; the check falls back to a full search then.
    return sameName(*it, name) ? it : searchLast(name);
}

// The const lookup only uses an index that already exists; only the non-const overload builds one.
CMimeHeader::FieldList::const_iterator CMimeHeader::findLast(const char* name) const
{
    if (name == nullptr)
        return m_fields.end();
    return m_index ? indexedLast(name) : searchLast(name);
}

CMimeHeader::FieldList::iterator CMimeHeader::findLast(const char* name)
{
    // Builds the index lazily once the header holds kIndexFrom fields, unless the list has been
    // handed out.
    if (!m_index && !m_listHandedOut && m_fields.size() >= kIndexFrom)
        buildIndex();
    FieldList::const_iterator found = static_cast<const CMimeHeader&>(*this).findLast(name);
    // Erasing an empty range removes nothing and returns the same position as a writable iterator.
    return m_fields.erase(found, found);  // the same position, writable
}

void CMimeHeader::addField(boost::shared_ptr<CMimeField> field, bool front)
{
    if (!field)
        return;
    if (front) {
        m_fields.push_front(field);
        // A later field of the name, if any, stays the last one.
        if (m_index)
            m_index->emplace(mime::asciiToLower(field->getName()), m_fields.begin());
    } else {
        m_fields.push_back(field);
        // Appending makes this the last field of its name, so its entry is overwritten.
        if (m_index)
            (*m_index)[mime::asciiToLower(field->getName())] = std::prev(m_fields.end());
    }
}

static boost::shared_ptr<CMimeField> makeField(const char* name, const char* value,
                                               const char* charset)
{
    // Always yields a field; an unknown or null name gives the plain kind.
    boost::shared_ptr<CMimeField> field = CMimeEnvironment::CreateMimeField(name);
    field->setName(name);
    field->setValue(value);
    // A null charset leaves the kind's default charset in place.
    if (charset != nullptr)
        field->setCharset(charset);
    return field;
}

void CMimeHeader::addFieldValue(const char* name, const char* value, const char* charset,
                                bool front)
{
    addField(makeField(name, value, charset), front);
}

// Replaces the last field of the same name in place, keeping its position; when there is none,
// adds the field at the front or the back.
void CMimeHeader::setField(boost::shared_ptr<CMimeField> field, bool front)
{
    if (!field)
        return;
    // The replacement has the same name, so the index keeps pointing at its place.
    auto it = findLast(field->getName());
    if (it != m_fields.end())
        *it = field;
    else
        addField(field, front);
}

void CMimeHeader::setFieldValue(const char* name, const char* value, const char* charset,
                                bool front)
{
    setField(makeField(name, value, charset), front);
}

// Sets the charset on the last field of that name, or adds at the back a new field of that name
// that carries only the charset.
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

// Points at the last field of the name, so the caller can go on toward earlier fields of the
// header; rend when there is none.
CMimeHeader::FieldList::reverse_iterator CMimeHeader::findField(const char* name)
{
    auto it = findLast(name);
    return it == m_fields.end() ? m_fields.rend() : FieldList::reverse_iterator(std::next(it));
}

CMimeHeader::FieldList::const_reverse_iterator CMimeHeader::findField(const char* name) const
{
    auto it = findLast(name);
    return it == m_fields.end() ? m_fields.rend()
                                : FieldList::const_reverse_iterator(std::next(it));
}

CMimeField* CMimeHeader::getField(const char* name) const
{
    auto it = findLast(name);
    return it == m_fields.end() ? nullptr : it->get();
}

boost::shared_ptr<CMimeField> CMimeHeader::getFieldObject(const char* name) const
{
    auto it = findLast(name);
    return it == m_fields.end() ? boost::shared_ptr<CMimeField>() : *it;
}

// Copies the pointers of every matching field in header order; a null name matches nothing.
CMimeHeader::FieldList CMimeHeader::getFields(const char* name) const
{
    FieldList found;
    for (const auto& field : m_fields)
        if (sameName(field, name))
            found.push_back(field);
    return found;
}

int CMimeHeader::getFieldsCount(const char* name) const
{
    return static_cast<int>(std::count_if(
        m_fields.begin(), m_fields.end(),
        [name](const boost::shared_ptr<CMimeField>& f) { return sameName(f, name); }));
}

// Null both when the field is absent and when its kind has no plain value text, such as the
// address kinds.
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
const char* CMimeHeader::getTransferEncoding() const
{
    return getFieldValue("Content-Transfer-Encoding");
}

// Empty when the field or the parameter is missing; charset is written only by the field's
// getParameterEx and stays as passed when the field is absent.
std::string CMimeHeader::getParameter(const char* fieldName, const char* parameter,
                                      std::string& charset) const
{
    CMimeField* field = getField(fieldName);
    std::string value;
    if (field != nullptr && !field->getParameterEx(parameter, value, charset))
        value.clear();
    return value;
}

static std::string parameterOf(const CMimeHeader& header, const char* field, const char* parameter)
{
    std::string charset;
    return header.getParameter(field, parameter, charset);
}

std::string CMimeHeader::getCharset() const
{
    return parameterOf(*this, "Content-Type", "charset");
}
std::string CMimeHeader::getBoundary() const
{
    return parameterOf(*this, "Content-Type", "boundary");
}
std::string CMimeHeader::getName() const { return parameterOf(*this, "Content-Type", "name"); }
std::string CMimeHeader::getFilename() const
{
    return parameterOf(*this, "Content-Disposition", "filename");
}

std::map<std::string, std::string> CMimeHeader::getParams(const char* name) const
{
    CMimeField* field = getField(name);
    return field ? field->getParams() : std::map<std::string, std::string>();
}

// Clears the fields, then returns 0 unless an empty line (CR LF CR LF or LF LF) occurs in the
// data. Each round lets the text before the first colon choose the field kind and has that field
// load itself; a failed load is retried with the plain kind, and if that also fails, its result is
// returned and the fields read so far stay in the header.
int CMimeHeader::load(const char* data, int size)
{
    clearFields();
    if (data == nullptr || size <= 0)
        return 0;
    const char* end = data + size;
    if (!FindString(data, "\r\n\r\n", end) && !FindString(data, "\n\n", end))
        return 0;
    int offset = 0;
    // Stops at the empty line that ends the header, at a NUL, or at the end of the data.
    while (offset < size && data[offset] != '\0' && data[offset] != '\r' && data[offset] != '\n') {
        const char* p = data + offset;
        // Lines that start with white space are passed over only to find the name; the field still
        // loads from offset. If no LF ends such a line, the bytes read so far are returned.
        while (p < end && CMimeChar::IsSpace(static_cast<unsigned char>(*p)) && *p != '\r' &&
               *p != '\n') {
            const char* lf =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (lf == nullptr)
                return offset;
            p = lf + 1;
        }
        // With no colon on the line the factory gets null and returns the plain kind.
        const char* colon = LineFind(p, end, ':');
        std::string name = colon ? std::string(p, colon) : std::string();
        boost::shared_ptr<CMimeField> field =
            CMimeEnvironment::CreateMimeField(colon ? name.c_str() : nullptr);
        int consumed = field->load(data + offset, size - offset);
        if (consumed <= 0) {
            field.reset(new CMimeFieldV1);
            consumed = field->load(data + offset, size - offset);
            if (consumed <= 0)
                return consumed;
        }
        offset += consumed;
        addField(field, false);
    }
    // Counts the empty line too, 2 bytes for CR LF or 1 for LF, capped at size: "A: b" with CR LF
    // and then an empty CR LF line loads one field of 6 bytes and returns 8.
    if (offset < size)
        return std::min(size, offset + (data[offset] == '\r' ? 2 : 1));
    return offset;
}

// Each field's length plus 2 for the closing CR LF; store fills this many bytes when every field's
// getLength matches what its store writes.
int CMimeHeader::getLength() const
{
    int length = 2;
    for (const auto& field : m_fields)
        length += field->getLength();
    return length;
}

int CMimeHeader::store(char* buffer, int size) const
{
    if (buffer == nullptr || size < 0)
        return 0;
    int written = 0;
    for (const auto& field : m_fields) {
        int n = field->store(buffer + written, size - written);
        // A field that does not fit stops the store and its result is returned, with the fields
        // before it already written to the buffer.
        if (n <= 0)
            return n;
        written += n;
    }
    // The empty line that ends the header needs 2 more bytes.
    if (size - written < 2)
        return 0;
    buffer[written++] = '\r';
    buffer[written++] = '\n';
    return written;
}

// Stores each field into a scratch buffer sized by its own getLength, so a field that needs more
// room than that makes the whole call fail and leaves out empty.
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
