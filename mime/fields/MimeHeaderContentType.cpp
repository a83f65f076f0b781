// Media type classification and Content-Type building.
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/coders/MimeUtf8.h"
#include "mime/fields/MimeHeader.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

// Order follows MediaType, so the index where getMediaType stops is the enum value. The nullptr
// ends its loop before MEDIA_UNKNOWN.
const char* const CMimeHeader::m_TypeTable[] = {"text",        "image",     "audio",   "video",
                                                "application", "multipart", "message", nullptr};

// Maps a file extension to a media type for setName. The first matching row wins, and the
// MEDIA_NONE row ends the scan, so new rows go above it. Several extensions share a subtype: "jpg"
// and "jpeg" both give image/jpeg.
const CMimeHeader::MediaTypeCvt CMimeHeader::m_TypeCvtTable[] = {
    {MEDIA_APPLICATION, "xml", "xml"},
    {MEDIA_APPLICATION, "msword", "doc"},
    {MEDIA_APPLICATION, "rtf", "rtf"},
    {MEDIA_APPLICATION, "vnd.ms-excel", "xls"},
    {MEDIA_APPLICATION, "vnd.ms-powerpoint", "ppt"},
    {MEDIA_APPLICATION, "pdf", "pdf"},
    {MEDIA_APPLICATION, "zip", "zip"},
    {MEDIA_IMAGE, "jpeg", "jpeg"},
    {MEDIA_IMAGE, "jpeg", "jpg"},
    {MEDIA_IMAGE, "gif", "gif"},
    {MEDIA_IMAGE, "tiff", "tif"},
    {MEDIA_IMAGE, "tiff", "tiff"},
    {MEDIA_AUDIO, "basic", "wav"},
    {MEDIA_AUDIO, "basic", "mp3"},
    {MEDIA_VIDEO, "mpeg", "mpg"},
    {MEDIA_VIDEO, "mpeg", "mpeg"},
    {MEDIA_VIDEO, "avi", "avi"},
    {MEDIA_VIDEO, "flv", "flv"},
    {MEDIA_NONE, nullptr, nullptr},
};

namespace {

// Any Type other than Alternative or Report, unlisted values included, gives multipart/mixed.
const char* multipartSubtype(MimeContentType::Type type)
{
    if (type == MimeContentType::Alternative)
        return "multipart/alternative";
    if (type == MimeContentType::Report)
        return "multipart/report";
    return "multipart/mixed";
}

// One generator for the process, seeded once; numbers stay in [0, 32767] so the generated
// boundary keeps its six-digit fields.
std::string generateBoundary()
{
    // The mutex serialises use of the shared mt19937, which has no locking of its own.
    static std::mutex lock;
    static std::mt19937 generator(static_cast<unsigned>(std::random_device{}()));
    static std::atomic<unsigned> partNumber{0};
    unsigned first, second;
    {
        std::lock_guard<std::mutex> guard(lock);
        first = generator() % 32768u;
        second = generator() % 32768u;
    }
    // The atomic counter cycles 1 to 9: fetch_add returning 0 gives 1, and returning 9 gives 1
    // again. With counter 3, second 42 and first 7 the text is
    // "__=_Part_Boundary_003_000042.000007".
    unsigned counter = partNumber.fetch_add(1) % 9u + 1u;
    char text[64];
    std::snprintf(text, sizeof text, "__=_Part_Boundary_%03u_%06u.%06u", counter, second, first);
    return text;
}

}  // namespace

// A piece without '=' uses emplace, so a repeated bare key keeps its first entry. A piece with '='
// assigns, so a repeated key takes its last value. Keys stay as written, so lookups such as
// "attachment" are case-sensitive.
std::map<std::string, std::string> ParseFieldValue(const std::string& value)
{
    std::map<std::string, std::string> result;
    size_t start = 0;
    for (;;) {
        size_t semi = value.find(';', start);
        std::string piece = mime::trimSpace(
            value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            result.emplace(piece, std::string());
        } else {
            result[mime::trimSpace(piece.substr(0, eq))] =
                fromRFC822ToUtf8("filename", mime::trimSpace(piece.substr(eq + 1)), "");
        }
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return result;
}

// An attachment disposition wins over Content-Type, so "image/png" sent as an attachment gives
// MEDIA_UNKNOWN. Otherwise the main type is matched as a case-insensitive prefix: "Image/png"
// stops at index 1, MEDIA_IMAGE.
int CMimeHeader::getMediaType() const
{
    const char* disposition = getDisposition();
    if (disposition != nullptr && ParseFieldValue(disposition).count("attachment") != 0)
        return MEDIA_UNKNOWN;
    const char* type = getContentType();
    if (type == nullptr)
        return MEDIA_NONE;
    for (int i = 0; m_TypeTable[i] != nullptr; ++i)
        if (mime::asciiStartsWithNoCase(type, m_TypeTable[i]))
            return i;
    return MEDIA_UNKNOWN;
}

// A missing Content-Type reads as text, matching the "plain" default of getSubType. A value with
// no '/' is returned whole.
std::string CMimeHeader::getMainType() const
{
    const char* type = getContentType();
    if (type == nullptr)
        return "text";
    std::string value = type;
    return value.substr(0, value.find('/'));
}

// Returns the part after the first '/', or an empty string when there is no '/'.
std::string CMimeHeader::getSubType() const
{
    CMimeField* field = getField("Content-Type");
    if (field == nullptr)
        return "plain";
    std::string value;
    field->getValue(value);
    size_t slash = value.find('/');
    return slash == std::string::npos ? std::string() : value.substr(slash + 1);
}

// Only the charset parameter of an existing Content-Type changes. Without one, a text/plain field
// is appended.
void CMimeHeader::setCharset(const char* charset)
{
    CMimeField* field = getField("Content-Type");
    if (field != nullptr) {
        field->setParameter("charset", charset);
        return;
    }
    boost::shared_ptr<CMimeField> created = CMimeEnvironment::CreateMimeField("Content-Type");
    created->setName("Content-Type");
    created->setValue("text/plain");
    created->setParameter("charset", charset);
    addField(created, false);
}

// An existing Content-Type keeps its value and only gains the name. Otherwise strrchr takes the
// last dot, so "a.tar.ZIP" matches the zip row ignoring case and gives application/zip. No dot, or
// an unknown extension, leaves application/octet-stream.
void CMimeHeader::setName(const char* fileName)
{
    const char* name = fileName ? fileName : "";
    CMimeField* field = getField("Content-Type");
    if (field != nullptr) {
        field->setParameter("name", name);
        return;
    }
    std::string value = "application/octet-stream";
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        for (const MediaTypeCvt* row = m_TypeCvtTable; row->nMediaType != MEDIA_NONE; ++row) {
            if (mime::asciiEqualNoCase(dot + 1, row->pszFileExt)) {
                value = std::string(m_TypeTable[row->nMediaType]) + "/" + row->pszSubType;
                break;
            }
        }
    }
    boost::shared_ptr<CMimeField> created = CMimeEnvironment::CreateMimeField("Content-Type");
    created->setName("Content-Type");
    created->setValue(value.c_str());
    created->setParameter("name", name);
    addField(created, false);
}

// A null boundary is generated. An existing value already starting with multipart is kept whatever
// type asks for. Any other value, or none, becomes the subtype chosen by type.
CMimeField* CMimeHeader::setBoundary(const char* boundary, MimeContentType::Type type)
{
    std::string text = boundary ? std::string(boundary) : generateBoundary();
    CMimeField* field = getField("Content-Type");
    if (field != nullptr) {
        const char* value = field->getValue();
        if (value == nullptr || !mime::asciiStartsWithNoCase(value, "multipart"))
            field->setValue(multipartSubtype(type));
        field->setParameter("boundary", text.c_str());
        return field;
    }
    boost::shared_ptr<CMimeField> created = CMimeEnvironment::CreateMimeField("Content-Type");
    created->setName("Content-Type");
    created->setValue(multipartSubtype(type));
    created->setParameter("boundary", text.c_str());
    addField(created, false);
    return created.get();
}
