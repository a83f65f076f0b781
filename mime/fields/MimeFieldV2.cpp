/*
 * Implements the structured field kind and its parameters. Loading scans one field, passes the raw
 * value to the RFC 2231 parser, decodes the bare value and builds one CMimeParameter per parsed
 * entry, each holding a weak reference back to the field so it can use the field's name when
 * decoding and encoding. A parameter's encode kind picks its coding: kinds 1 and 2 use the
 * field-value coder, kind 3 is percent-decoded and written as a quoted string or as continuation
 * pieces, other kinds write nothing. Storing writes the name, the encoded value, each parameter's
 * text in map order and a closing CR LF. load and setParameter call shared_from_this, so the field
 * must already be held by a boost::shared_ptr.
 */
#include "mime/fields/MimeFieldV2.h"

#include "Common/log/Logger.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"
#include "mime/coders/MimeFieldCoding.h"

#include <cstring>

using Utils::logger;

namespace {

// Column budget of one RFC 2231 continuation piece.
constexpr size_t kPieceColumns = 64;

// '%' and the next two bytes give the byte of the leading hexadecimal digits ("%zz" gives 0).
std::string percentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int value = 0;
            for (size_t k = i + 1; k <= i + 2 && mime::hexDigitValue(text[k]) >= 0; ++k)
                value = value * 16 + mime::hexDigitValue(text[k]);
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Controls other than HT would end the header line or forge a new one.
bool hasControl(const std::string& value)
{
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

bool isAscii(const std::string& value)
{
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

// Bytes 0x80 and above are always escaped, whatever CMimeChar accepts.
bool IsPrintableEx(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80)
        return false;
    return CMimeChar::IsPrintable(u) || std::strchr(",./:[]{}", c) != nullptr;
}

CMimeParameter::CMimeParameter(const boost::shared_ptr<CMimeField>& field) : m_field(field) {}

CMimeParameter::CMimeParameter(const boost::shared_ptr<CMimeField>& field,
                               const std::pair<const std::string, rfc2231::ParameterData>& entry)
    : m_field(field)
{
    decode(entry);
}

// The trailing letter is ignored.
void CMimeParameter::set(const std::string& name, const std::string& value,
                         const std::string& charset, int kind, char)
{
    m_name = name;
    m_value = value;
    m_charset = charset;
    m_encodeKind = kind;
}

std::string CMimeParameter::fieldName() const
{
    // Empty once the owning field has been destroyed.
    boost::shared_ptr<CMimeField> field = m_field.lock();
    return field ? std::string(field->getName()) : std::string();
}

void CMimeParameter::decode(const std::pair<const std::string, rfc2231::ParameterData>& entry)
{
    m_name = entry.first;
    m_encodeKind = entry.second.kind;
    m_charset = entry.second.charset;
    m_value.clear();
    // Kinds 1 and 2 pass the raw text, the field's name and this parameter's charset to the
    // field-value decoder; kind 3 is percent-decoded; any other kind leaves the value empty.
    if (m_encodeKind == 1 || m_encodeKind == 2) {
        const std::string& raw = entry.second.value;
        m_value = decodeFieldValue(fieldName(), raw.data(), static_cast<int>(raw.size()), nullptr,
                                   m_charset);
    } else if (m_encodeKind == 3) {
        m_value = percentDecode(entry.second.value);
    }
}

std::string CMimeParameter::storeQuoted(const std::string& value) const
{
    // Starts a folded line: ';', CR LF, then a tab. Only quotes and backslashes are escaped here;
    // store sends values holding other controls to storeContinuation instead.
    std::string out = ";\r\n\t" + m_name + "=\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes name*0*, name*1* and so on, each on its own folded line, escaping bytes IsPrintableEx
// rejects as %XX. Columns start at the name length plus 4: for filename with charset utf-8, piece
// 0 starts at 19 and takes 45 plain or 15 escaped bytes before reaching 64, and later pieces start
// at 12 and take 52 plain bytes. An empty value still writes piece 0.
std::string CMimeParameter::storeContinuation() const
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t i = 0;
    for (int piece = 0; i < m_value.size() || piece == 0; ++piece) {
        out += ";\r\n\t" + m_name + "*" + std::to_string(piece) + "*=\"";
        size_t columns = m_name.size() + 4;
        if (piece == 0 && !m_charset.empty()) {
            out += m_charset + "''";
            columns += m_charset.size() + 2;
        }
        // Every piece carries at least one byte, so a long name cannot stall the writer.
        bool first = true;
        while (i < m_value.size() && (columns < kPieceColumns || first)) {
            char c = m_value[i++];
            if (IsPrintableEx(c)) {
                out += c;
                columns += 1;
            } else {
                unsigned char u = static_cast<unsigned char>(c);
                out += '%';
                out += hex[u >> 4];
                out += hex[u & 15];
                columns += 3;
            }
            first = false;
        }
        out += "\"";
    }
    return out;
}

std::string CMimeParameter::store() const
{
    switch (m_encodeKind) {
    case 1:
    case 2:
        // Values with controls skip the field-value coder and go out as continuation pieces.
        if (hasControl(m_value))
            return storeContinuation();
        return storeQuoted(encodeFieldValue(fieldName(), m_value, m_charset));
    case 3:
        // Kind 3 stays a plain quoted string only for ASCII text without controls.
        if (isAscii(m_value) && !hasControl(m_value))
            return storeQuoted(m_value);
        return storeContinuation();
    // Kind 0 and unknown kinds write nothing, so such parameters are absent from stored output.
    default:
        return std::string();
    }
}

void CMimeFieldV2::clear()
{
    m_encodeKind = 0;
    m_name.clear();
    m_value.clear();
    m_charset.clear();
    m_params.clear();
}

// Returns 0 when the scan or the RFC 2231 parse fails; after a failed scan the name still holds
// what the scan found. Because clear runs first, nothing from an earlier load survives.
int CMimeFieldV2::load(const char* data, int size)
{
    clear();
    MimeFieldScan scan;
    bool ok = scanMimeField(data, size, scan);
    m_name = scan.name;
    if (!ok)
        return 0;
    std::string raw(scan.valueBegin, scan.valueEnd);
    rfc2231::ParsedField parsed;
    if (!rfc2231::parseField(raw.data(), raw.size(), parsed)) {
        logger().warningExt("MIME: Can't parse header field: %s", raw.c_str());
        return 0;
    }
    // parsed.first is the bare value; parsed.second maps each parameter name to its raw text, kind
    // and charset.
    m_value = decodeFieldValue(m_name, parsed.first.data(), static_cast<int>(parsed.first.size()));
    boost::shared_ptr<CMimeField> self = shared_from_this();
    for (const auto& entry : parsed.second)
        m_params[entry.first] = boost::shared_ptr<CMimeParameter>(new CMimeParameter(self, entry));
    return scan.consumed;
}

void CMimeFieldV2::setParameter(const char* name, const char* value)
{
    if (name == nullptr)
        return;
    // The new parameter takes the field's current charset and encode kind, 3 on a fresh field. An
    // existing entry of exactly that name is replaced, while names differing only in case become
    // separate entries.
    boost::shared_ptr<CMimeParameter> parameter(new CMimeParameter(shared_from_this()));
    parameter->set(name, value ? value : "", m_charset, m_encodeKind);
    m_params[name] = parameter;
}

const CMimeParameter* CMimeFieldV2::findParameter(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto exact = m_params.find(name);
    if (exact != m_params.end())
        return exact->second.get();
    for (const auto& entry : m_params)
        if (mime::asciiEqualNoCase(entry.first.c_str(), name))
            return entry.second.get();
    return nullptr;
}

bool CMimeFieldV2::getParameter(const char* name, std::string& value) const
{
    const CMimeParameter* parameter = findParameter(name);
    if (!parameter)
        return false;
    value = parameter->getValue();
    return true;
}

bool CMimeFieldV2::getParameterEx(const char* name, std::string& value, std::string& charset) const
{
    const CMimeParameter* parameter = findParameter(name);
    if (!parameter)
        return false;
    value = parameter->getValue();
    charset = parameter->getCharset();
    return true;
}

std::map<std::string, std::string> CMimeFieldV2::getParams() const
{
    std::map<std::string, std::string> params;
    for (const auto& entry : m_params)
        params[entry.first] = entry.second->getValue();
    return params;
}

std::string CMimeFieldV2::storedParameters() const
{
    std::string out;
    for (const auto& entry : m_params)
        out += entry.second->store();
    return out;
}

// Mirrors store: the name, ": ", the encoded value, every parameter's text and CR LF, which
// account for the 4.
int CMimeFieldV2::getLength() const
{
    return static_cast<int>(m_name.size() + 4 +
                            encodeFieldValue(m_name, m_value, m_charset).size() +
                            storedParameters().size());
}

int CMimeFieldV2::store(char* buffer, int size) const
{
    int nameLength = static_cast<int>(m_name.size());
    // Returns 0 when not even the name, ": " and the final CR LF fit.
    if (buffer == nullptr || size < nameLength + 4)
        return 0;
    std::memcpy(buffer, m_name.data(), m_name.size());
    buffer[nameLength] = ':';
    buffer[nameLength + 1] = ' ';
    int written = nameLength + 2;
    // The value coder gets the room left after the name, ": " and the reserved CR LF.
    written +=
        encodeFieldValueInto(m_name, m_value, m_charset, buffer + written, size - nameLength - 4);
    for (const auto& entry : m_params) {
        std::string text = entry.second->store();
        // Each parameter must fit in what is left with 2 bytes kept for CR LF; otherwise the whole
        // store returns 0.
        if (static_cast<int>(text.size()) > size - 2 - written)
            return 0;
        std::memcpy(buffer + written, text.data(), text.size());
        written += static_cast<int>(text.size());
    }
    buffer[written++] = '\r';
    buffer[written++] = '\n';
    return written;
}

std::string CMimeFieldV2::getValueRFC822() const
{
    // Unlike store, this leaves out the name and ": ".
    return encodeFieldValue(m_name, m_value, m_charset) + storedParameters() + "\r\n";
}
