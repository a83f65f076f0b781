/*
 * Collects the displayable texts of an entity tree as UTF-8 records and renders addresses for
 * display. findText hands its byte limit to findTextWithin as a counter passed by reference, so
 * every record kept anywhere in the tree through keep lowers the same count. findTextWithin
 * chooses by content type: plain multiparts are searched part by part, while alternative and
 * related entities go through pickText, which settles on one text per container. The address forms
 * quote display names so that quotes, backslashes, line breaks and NUL bytes cannot end the quoted
 * name early.
 */
#include "mime/entity/MimeLetterInfo.h"

#include "charset/CharsetConverter.h"
#include "mime/MimeUtils.h"
#include "mime/entity/MimeBody.h"
#include "mime/fields/MimeType.h"

#include <algorithm>
#include <cstdint>

namespace {

MimeContentType contentTypeOf(const CMimeBody* entity)
{
    return MimeContentType(mime::asciiToLower(entity->getFieldValueStr("Content-Type")));
}

// The decoded text in UTF-8. Without a known charset, or when conversion fails, the bytes stay
// as they are: a plain letter must not come back with an empty body.
std::string convertedText(const CMimeBody* entity)
{
    std::string text;
    entity->getText(text);
    std::string charset = entity->getCharset();
    // Conversion is skipped when the charset is empty or is utf-8 in any letter case.
    if (charset.empty() || mime::asciiEqualNoCase(charset, "utf-8"))
        return text;
    return charset::fromStringToString(text, charset, "UTF-8");
}

MailBodyPartInfo textRecord(const CMimeBody* entity, const MimeContentType& type)
{
    MailBodyPartInfo record;
    record.body = convertedText(entity);
    record.body_format = mime::asciiToLower(type.subType());
    return record;
}

void findTextWithin(CMimeBody* entity, std::list<MailBodyPartInfo>& out, size_t& left);

// Takes a record into `out`, its bytes counted against what is left.
void keep(const MailBodyPartInfo& record, std::list<MailBodyPartInfo>& out, size_t& left)
{
    // A record is kept whole even when it is larger than what is left, and the count stops at
    // zero: 10 left and a 25-byte body leave 0.
    left -= std::min(left, record.body.size());
    out.push_back(record);
}

// One text out of an alternative or related entity: the first text, replaced by a later html.
void pickText(CMimeBody* entity, bool alternative, std::list<MailBodyPartInfo>& out, size_t& left)
{
    MailBodyPartInfo current;
    for (CMimeBody* part : entity->getParts()) {
        if (left == 0)
            break;
        MimeContentType type = contentTypeOf(part);
        if (type.isText()) {
            // An empty body_format means no text is chosen yet. Plain then html ends on the html,
            // and html then plain keeps the html.
            if (current.body_format.empty() || type.isHtml())
                current = textRecord(part, type);
        } else if (type.isAlternative()) {
            findTextWithin(part, out, left);
        } else if (alternative) {
            std::list<MailBodyPartInfo> found;
            // The search runs on a copy of the count, so only the records kept below are charged.
            size_t foundLeft = left;
            findTextWithin(part, found, foundLeft);
            for (MailBodyPartInfo& record : found) {
                // Once a text is chosen, only html records replace it. An html text being replaced
                // is kept first, so two html texts both come out.
                if (!current.body_format.empty() && record.body_format != "html")
                    continue;
                if (current.body_format == "html")
                    keep(current, out, left);
                current = record;
                current.body_format = mime::asciiToLower(current.body_format);
            }
        }
    }
    if (!current.body_format.empty())
        keep(current, out, left);
}

void findTextWithin(CMimeBody* entity, std::list<MailBodyPartInfo>& out, size_t& left)
{
    if (entity == nullptr || left == 0 || entity->getMediaType() == CMimeHeader::MEDIA_UNKNOWN)
        return;
    MimeContentType type = contentTypeOf(entity);
    if (type.isText()) {
        // At this level only html and plain texts are kept, while pickText takes any text subtype.
        if (type.isHtml() || type.isPlain())
            keep(textRecord(entity, type), out, left);
    } else if (type.isAlternative() || type.isRelated()) {
        pickText(entity, type.isAlternative(), out, left);
    } else if (type.isMultipart()) {
        for (CMimeBody* part : entity->getParts())
            findTextWithin(part, out, left);
    }
}

// A display name between double quotes: '"' becomes '\'', a backslash is doubled, and line
// breaks and NUL bytes become blanks.
std::string quotedName(const std::string& name)
{
    // For example a"b\c becomes "a'b\\c".
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '\'';
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\r' || c == '\n' || c == '\0')
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

std::string plainName(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

}  // namespace

void findText(CMimeBody* entity, std::list<MailBodyPartInfo>& out, size_t most)
{
    findTextWithin(entity, out, most);
}

std::string safeMailString(const rfc5322::MailBox& box)
{
    std::string name = box.getDisplayName();
    // The angled address follows the quoted name directly, and an empty name gives the address
    // alone.
    return (name.empty() ? std::string() : quotedName(name)) + box.getAngledMail();
}

std::string safeMailString(const rfc5322::MailGroup& group)
{
    std::string text;
    for (const rfc5322::MailBox& box : group) {
        if (!text.empty())
            text += ", ";
        std::string name = box.getDisplayName();
        if (!name.empty())
            text += quotedName(name) + " ";
        text += box.getAngledMail();
    }
    return text;
}

std::string safeMailString(const rfc5322::MailGroups& groups)
{
    std::string text;
    for (const rfc5322::MailGroup& group : groups) {
        if (!text.empty())
            text += "; ";
        // A group name is not quoted; it is only cleared of line breaks and NUL bytes.
        if (!group.getName().empty())
            text += plainName(group.getName()) + ": ";
        text += safeMailString(group);
    }
    return text;
}
