// The header-field factory: the field kind a header name selects.
#include "mime/MimeEnvironment.h"
#include "mime/MimeUtils.h"
#include "mime/addresses/MimeFieldAddress.h"
#include "mime/fields/MimeFieldV2.h"

#include <map>

namespace {

// Each factory returns a new field on the heap; CreateMimeField hands it straight to a shared_ptr,
// which then owns it.
typedef CMimeField* (*FieldFactory)();

// Built on first use (a thread-safe local static) and only read afterwards.
const std::map<std::string, FieldFactory>& fieldFactories()
{
    // Keys are lowercase, so every lookup lowercases the name first; any name absent from this
    // table gets the plain kind.
    static const std::map<std::string, FieldFactory> s_factory = {
        {"sender", &rfc5322::TMimeFieldRFC5322<rfc5322::MailBox>::createInstance},
        {"delivered-to", &rfc5322::TMimeFieldRFC5322<rfc5322::MailBox>::createInstance},
        {"from", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroup>::createInstance},
        {"resent-from", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroup>::createInstance},
        {"to", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"cc", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"bcc", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"resent-to", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"resent-cc", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"resent-bcc", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"reply-to", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"resent-reply-to", &rfc5322::TMimeFieldRFC5322<rfc5322::MailGroups>::createInstance},
        {"content-type", &CMimeFieldV2::createInstance},
        {"content-disposition", &CMimeFieldV2::createInstance},
    };
    return s_factory;
}

}  // namespace

// Returns a new, empty field of the kind the name selects; it does not set the name on the field,
// which callers such as makeField do afterwards.
boost::shared_ptr<CMimeField> CMimeEnvironment::CreateMimeField(const char* name)
{
    // A null name, as the header loader passes for a line without a colon, skips the lookup and
    // yields the plain kind.
    if (name != nullptr) {
        const auto& factories = fieldFactories();
        // Matching ignores ASCII case: "Content-Type" and "CONTENT-TYPE" both look up content-type
        // and get the structured kind.
        auto it = factories.find(mime::asciiToLower(name));
        if (it != factories.end())
            return boost::shared_ptr<CMimeField>(it->second());
    }
    return boost::shared_ptr<CMimeField>(new CMimeFieldV1);
}
