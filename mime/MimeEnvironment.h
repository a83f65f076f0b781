// The MIME library's process-wide directory of coders and its global settings.
//
// Transfer coders by Content-Transfer-Encoding name, header-field coders by header or
// parameter name, both compared without regard to ASCII case. The registries are filled on
// first use with the built-in names and only read afterwards; RegisterCoder,
// RegisterFieldCoder and SetAutoFolding must not run while other threads look names up.
// Coders handed out are owned by the caller.
#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

class CMimeCodeBase;
class CMimeBody;
class CMimeField;
class CFieldCodeBase;

class CMimeEnvironment {
public:
    typedef CMimeCodeBase* (*CoderFactory)();
    typedef CFieldCodeBase* (*FieldCoderFactory)();

    // Replaces every entry of the name; a null factory only removes. `name` must live as long
    // as the process (a literal): the registry keeps the pointer.
    static void RegisterCoder(const char* name, CoderFactory factory);
    static void RegisterFieldCoder(const char* name, FieldCoderFactory factory);

    // Never null: a null or empty name is "7bit"; an unregistered name gives the plain copy.
    static CMimeCodeBase* CreateCoder(const char* name);
    // The registered coder, or null.
    static CMimeCodeBase* CreateCoderEx(const char* name);
    static bool IsSupport(const char* name);
    // The registered transfer-coder names, most recent first, joined by ';'.
    static std::string GetSupportedList();

    // Never null: the registered coder, else CFieldCodeX for "X-..." names of three or more
    // characters, else the plain field coder.
    static CFieldCodeBase* CreateFieldCoder(const char* name);

    // Folding of encoded header values (on by default). On also registers the folding
    // coder for "7bit" and "8bit"; off removes them.
    static void SetAutoFolding(bool on);
    static bool AutoFolding() { return m_bAutoFolding; }
    // The charset that field coders use when their field has none: always empty.
    static const char* GetGlobalCharset();

    // The most bytes that one compressed content ("gzip", "gzipstream", "x-gzip64") may
    // inflate to; decoding stops there with an error. Process-wide, 256 MiB by default;
    // the drivers set it from their open string.
    static constexpr size_t kDefaultMaxInflatedSize = size_t(256) << 20;
    static void SetMaxInflatedSize(size_t bytes);
    static size_t GetMaxInflatedSize();

    // A new field of the kind the header name selects: the address kinds for address
    // headers, the structured kind for Content-Type and Content-Disposition, else the plain
    // kind (also for a null name). Defined with the field layer (MimeFieldFactory.cpp).
    static boost::shared_ptr<CMimeField> CreateMimeField(const char* name);

    // The entity kinds by main media type. Nothing registers one, so every part is a plain
    // CMimeBody; a null or empty name is "text". Defined with the body layer (MimeBody.cpp).
    typedef CMimeBody* (*BodyFactory)();
    static void RegisterMediaType(const char* name, BodyFactory factory);
    static CMimeBody* CreateBodyPart(const char* name);

private:
    static bool m_bAutoFolding;
};
