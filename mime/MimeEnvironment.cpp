/*
 * Keeps two name-keyed lists of factory functions, one for transfer coders and one for
 * header-field coders, built on first use with the built-in names. Registering removes every
 * case-insensitive match of the name and pushes the new factory to the front, so lookups, which
 * scan from the front, and GetSupportedList both see the latest entry first. The Create functions
 * look a name up and fall back to a plain coder when nothing matches. SetAutoFolding sets the
 * folding flag and registers or removes the "7bit" and "8bit" coders together.
 */
#include "mime/MimeEnvironment.h"

#include "mime/MimeUtils.h"
#include "mime/coders/MimeCode.h"
#include "mime/coders/MimeCodeGZip.h"
#include "mime/coders/MimeFieldCode.h"

#include <list>
#include <utility>

// Constant-initialised, so valid before any dynamic initialiser of the library runs.
bool CMimeEnvironment::m_bAutoFolding = true;

namespace {

template <typename Factory>
using Registry = std::list<std::pair<const char*, Factory>>;

// Removing all matches before inserting keeps at most one entry per name. Registering "BASE64"
// replaces the built-in "base64", and a null factory leaves the name absent.
template <typename Factory>
void registerIn(Registry<Factory>& registry, const char* name, Factory factory)
{
    if (name == nullptr)
        return;
    registry.remove_if([name](const std::pair<const char*, Factory>& entry) {
        return mime::asciiEqualNoCase(entry.first, name);
    });
    if (factory != nullptr)
        registry.emplace_front(name, factory);
}

// Returns the factory of the first case-insensitive match, which is the only one because
// registerIn keeps names unique. A null name or no match gives null.
template <typename Factory>
Factory findIn(const Registry<Factory>& registry, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& entry : registry) {
        if (mime::asciiEqualNoCase(entry.first, name))
            return entry.second;
    }
    return nullptr;
}

// Both registries with the built-in names, made on first use (so no other static of the
// library can meet them half-built).
struct Registries {
    Registry<CMimeEnvironment::CoderFactory> coders;
    Registry<CMimeEnvironment::FieldCoderFactory> fieldCoders;

    Registries()
    {
        const std::pair<const char*, CMimeEnvironment::CoderFactory> builtIn[] = {
            {"quoted-printable", &CMimeCodeQP::CreateObject},
            {"base64", &CMimeCodeBase64::CreateObject},
            {"gzip", &CMimeCodeGZip::CreateObject},
            {"gzipstream", &CMimeCodeGZipStream::CreateObject},
            {"x-gzip64", &CMimeCodeGZipStream64::CreateObject},
            {"EBCDIC", &CMimeCodecEBCDIC::CreateObject},
        };
        // Each built-in is pushed to the front in array order, so the supported list starts with
        // "EBCDIC" and ends with "quoted-printable".
        for (const auto& entry : builtIn)
            registerIn(coders, entry.first, entry.second);

        const char* const textFields[] = {"Subject", "Comments", "Content-Description", "filename"};
        const char* const addressFields[] = {"From",       "To",        "Resent-To",
                                             "Cc",         "Resent-Cc", "Bcc",
                                             "Resent-Bcc", "Reply-To",  "Resent-Reply-To"};
        const char* const parameterFields[] = {"Content-ID", "Content-Type", "Content-Disposition"};
        for (const char* name : textFields)
            registerIn(fieldCoders, name, &CFieldCodeText::CreateObject);
        for (const char* name : addressFields)
            registerIn(fieldCoders, name, &CFieldCodeAddress::CreateObject);
        for (const char* name : parameterFields)
            registerIn(fieldCoders, name, &CFieldCodeParameter::CreateObject);
    }
};

Registries& registries()
{
    // The function-local static is built once on the first call from any entry point, and C++11
    // makes that construction thread-safe.
    static Registries s_registries;
    return s_registries;
}

}  // namespace

void CMimeEnvironment::RegisterCoder(const char* name, CoderFactory factory)
{
    registerIn(registries().coders, name, factory);
}

void CMimeEnvironment::RegisterFieldCoder(const char* name, FieldCoderFactory factory)
{
    registerIn(registries().fieldCoders, name, factory);
}

CMimeCodeBase* CMimeEnvironment::CreateCoder(const char* name)
{
    // "7bit" resolves only after SetAutoFolding(true) has registered it; until then CreateCoderEx
    // returns null and the plain CMimeCodeBase comes back.
    if (name == nullptr || *name == '\0')
        name = "7bit";
    CMimeCodeBase* coder = CreateCoderEx(name);
    return coder != nullptr ? coder : new CMimeCodeBase;
}

CMimeCodeBase* CMimeEnvironment::CreateCoderEx(const char* name)
{
    const CoderFactory factory = findIn(registries().coders, name);
    return factory != nullptr ? factory() : nullptr;
}

bool CMimeEnvironment::IsSupport(const char* name)
{
    return findIn(registries().coders, name) != nullptr;
}

std::string CMimeEnvironment::GetSupportedList()
{
    std::string list;
    for (const auto& entry : registries().coders) {
        if (!list.empty())
            list += ';';
        list += entry.first;
    }
    return list;
}

CFieldCodeBase* CMimeEnvironment::CreateFieldCoder(const char* name)
{
    const FieldCoderFactory factory = findIn(registries().fieldCoders, name);
    if (factory != nullptr)
        return factory();
    const std::string text = name != nullptr ? name : "";
    // The size check needs at least one character after the prefix, so "X-" alone gets
    // CFieldCodeBase while "x-mailer" gets CFieldCodeX.
    if (text.size() > 2 && mime::asciiStartsWithNoCase(text, "X-"))
        return new CFieldCodeX;
    return new CFieldCodeBase;
}

void CMimeEnvironment::SetAutoFolding(bool on)
{
    m_bAutoFolding = on;
    // Off passes a null factory, which registerIn treats as removal only. "7bit" and "8bit" then
    // fall through to CMimeCodeBase in CreateCoder.
    const CoderFactory factory = on ? &CMimeCode7bit::CreateObject : nullptr;
    RegisterCoder("7bit", factory);
    RegisterCoder("8bit", factory);
}

const char* CMimeEnvironment::GetGlobalCharset() { return ""; }
