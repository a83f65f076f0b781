/*
 * Checks how CMimeEnvironment maps names to coder classes and how its process-wide settings
 * behave. Transfer names and header field names are matched without regard to case, and unknown,
 * empty or null names fall back to a plain CMimeCodeBase or CFieldCodeBase. Registering a null
 * factory removes a coding, and registering CreateObject brings it back. The auto-folding switch
 * decides whether 7bit, 8bit and a null name give the folding coder. Every setting a test changes
 * is shared by the whole process, so each test puts it back to the default before it ends.
 */
#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeCode.h"
#include "mime/coders/MimeCodeGZip.h"
#include "mime/coders/MimeFieldCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

// Takes ownership of the new object and deletes it on return; typeid on the dereferenced pointer
// gives the dynamic class, and the returned type_info outlives the object.
template <typename Object>
const std::type_info& kindOf(Object* object)
{
    std::unique_ptr<Object> owner(object);
    return typeid(*owner);
}

TEST(Environment, TransferCodersByName)
{
    struct Row {
        const char* name;
        const std::type_info& kind;
    };
    // Null, empty and unregistered names such as x-uuencode all yield the base class; the
    // mixed-case rows show that case is ignored.
    const Row rows[] = {
        {nullptr, typeid(CMimeCodeBase)},
        {"", typeid(CMimeCodeBase)},
        {"7bit", typeid(CMimeCodeBase)},
        {"binary", typeid(CMimeCodeBase)},
        {"x-uuencode", typeid(CMimeCodeBase)},
        {"BASE64", typeid(CMimeCodeBase64)},
        {"Quoted-Printable", typeid(CMimeCodeQP)},
        {"gzip", typeid(CMimeCodeGZip)},
        {"GzipStream", typeid(CMimeCodeGZipStream)},
        {"X-GZIP64", typeid(CMimeCodeGZipStream64)},
        {"ebcdic", typeid(CMimeCodecEBCDIC)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name == nullptr ? "(null)" : row.name);
        EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder(row.name)), row.kind);
    }
    // Unlike CreateCoder, CreateCoderEx gives null instead of a base-class fallback for a name it
    // does not know.
    EXPECT_EQ(CMimeEnvironment::CreateCoderEx("x-uuencode"), nullptr);
    EXPECT_EQ(CMimeEnvironment::CreateCoderEx(nullptr), nullptr);
    EXPECT_TRUE(CMimeEnvironment::IsSupport("Base64"));
    // Identity codings count as unsupported, so 7bit is missing from the supported list below.
    EXPECT_FALSE(CMimeEnvironment::IsSupport("7bit"));
    EXPECT_EQ(CMimeEnvironment::GetSupportedList(),
              "EBCDIC;x-gzip64;gzipstream;gzip;base64;quoted-printable");

    std::unique_ptr<CMimeCodeBase> copy(CMimeEnvironment::CreateCoder("binary"));
    // The literal turns into a std::string that ends at its NUL, so only "a" is converted; with an
    // explicit length of 3 the NUL passes through unchanged.
    EXPECT_EQ(CMimeCodeBase::Convert(*copy, "a\0b", false), "a");
    EXPECT_EQ(CMimeCodeBase::Convert(*copy, std::string("a\0b", 3), true), std::string("a\0b", 3));
}

TEST(Environment, FieldCodersByName)
{
    struct Row {
        const char* name;
        const std::type_info& kind;
    };
    // A name starting with "X-" gives CFieldCodeX only when something follows the dash, and fields
    // not listed here, such as Sender, get the base class.
    const Row rows[] = {
        {"subject", typeid(CFieldCodeText)},
        {"FILENAME", typeid(CFieldCodeText)},
        {"Resent-Reply-To", typeid(CFieldCodeAddress)},
        {"bcc", typeid(CFieldCodeAddress)},
        {"content-type", typeid(CFieldCodeParameter)},
        {"Content-ID", typeid(CFieldCodeParameter)},
        {"X-Mailer", typeid(CFieldCodeX)},
        {"x-spam", typeid(CFieldCodeX)},
        {"X-", typeid(CFieldCodeBase)},
        {"Sender", typeid(CFieldCodeBase)},
        {"Delivered-To", typeid(CFieldCodeBase)},
        {nullptr, typeid(CFieldCodeBase)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name == nullptr ? "(null)" : row.name);
        EXPECT_EQ(kindOf(CMimeEnvironment::CreateFieldCoder(row.name)), row.kind);
    }
}

TEST(Environment, RegistrationReplacesAndRemoves)
{
    // After removal the name is unsupported and the lookup falls back to the base class, just as
    // for an unknown name.
    CMimeEnvironment::RegisterCoder("Base64", nullptr);
    EXPECT_FALSE(CMimeEnvironment::IsSupport("base64"));
    EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder("base64")), typeid(CMimeCodeBase));
    // Re-registering under the lower-case name serves the upper-case lookup too.
    CMimeEnvironment::RegisterCoder("base64", &CMimeCodeBase64::CreateObject);
    EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder("BASE64")), typeid(CMimeCodeBase64));

    // Auto folding is expected to be on already when this test starts.
    EXPECT_TRUE(CMimeEnvironment::AutoFolding());
    CMimeEnvironment::SetAutoFolding(true);
    // With folding on, 8BIT and a null name both give the folding 7bit coder; with folding off,
    // 7bit gives the plain base class again.
    EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder("8BIT")), typeid(CMimeCode7bit));
    EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder(nullptr)), typeid(CMimeCode7bit));
    CMimeEnvironment::SetAutoFolding(false);
    EXPECT_FALSE(CMimeEnvironment::AutoFolding());
    EXPECT_EQ(kindOf(CMimeEnvironment::CreateCoder("7bit")), typeid(CMimeCodeBase));
    CMimeEnvironment::SetAutoFolding(true);
    // Turning folding on registers 7bit and 8bit, so both are removed again; the re-registered
    // base64 now heads the supported list.
    CMimeEnvironment::RegisterCoder("7bit", nullptr);
    CMimeEnvironment::RegisterCoder("8bit", nullptr);
    EXPECT_EQ(CMimeEnvironment::GetSupportedList(),
              "base64;EBCDIC;x-gzip64;gzipstream;gzip;quoted-printable");
}

TEST(Environment, Settings)
{
    // Defaults: an empty global charset and a 256 MiB inflate cap. The cap is restored at the end
    // so later tests see the default.
    EXPECT_STREQ(CMimeEnvironment::GetGlobalCharset(), "");
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), size_t(256) << 20);
    CMimeEnvironment::SetMaxInflatedSize(1234);
    EXPECT_EQ(CMimeEnvironment::GetMaxInflatedSize(), 1234u);
    CMimeEnvironment::SetMaxInflatedSize(CMimeEnvironment::kDefaultMaxInflatedSize);
}

}  // namespace
