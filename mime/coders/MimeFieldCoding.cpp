/*
 * One-call helpers around a field coder. Each call makes a fresh coder for the field name through
 * CMimeEnvironment::CreateFieldCoder, owned by a unique_ptr. Each call sets the charset before the
 * input, as the coders need. The buffer is sized from GetOutputLength, and only the count
 * GetOutput returns is kept. No state is shared between calls.
 */
#include "mime/coders/MimeFieldCoding.h"

#include "mime/MimeEnvironment.h"
#include "mime/coders/MimeFieldCode.h"

#include <memory>
#include <vector>

namespace {

std::unique_ptr<CFieldCodeBase> coderFor(const std::string& fieldName)
{
    return std::unique_ptr<CFieldCodeBase>(CMimeEnvironment::CreateFieldCoder(fieldName.c_str()));
}

}  // namespace

std::string decodeFieldValue(const std::string& fieldName, const char* raw, int length,
                             std::string* charset, const std::string& givenCharset)
{
    auto coder = coderFor(fieldName);
    // The given charset must be set before SetInput, so that an X- field decodes its words instead
    // of copying them.
    if (!givenCharset.empty())
        coder->SetCharset(givenCharset.c_str());
    coder->SetInput(raw, length, false);
    int room = coder->GetOutputLength();
    std::string out;
    // A zero or negative size gives an empty result.
    if (room > 0) {
        std::vector<unsigned char> buffer(static_cast<size_t>(room));
        int n = coder->GetOutput(buffer.data(), room);
        if (n > 0)
            out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    // The charset is reported even when the decoded text is empty.
    if (charset)
        *charset = coder->getCharset();
    return out;
}

int encodeFieldValueInto(const std::string& fieldName, const std::string& value,
                         const std::string& charset, char* out, int room)
{
    // No coder is made when there is no room.
    if (room <= 0)
        return 0;
    auto coder = coderFor(fieldName);
    coder->SetCharset(charset.c_str());
    coder->SetInput(value.data(), static_cast<int>(value.size()), true);
    int n = coder->GetOutput(reinterpret_cast<unsigned char*>(out), room);
    // A negative count from the coder is reported as 0.
    return n > 0 ? n : 0;
}

std::string encodeFieldValue(const std::string& fieldName, const std::string& value,
                             const std::string& charset)
{
    auto coder = coderFor(fieldName);
    coder->SetCharset(charset.c_str());
    coder->SetInput(value.data(), static_cast<int>(value.size()), true);
    // This is the size of the value prepared by SetInput.
    int room = coder->GetOutputLength();
    if (room <= 0)
        return std::string();
    std::vector<unsigned char> buffer(static_cast<size_t>(room));
    int n = coder->GetOutput(buffer.data(), room);
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n))
                 : std::string();
}

std::string unfoldFieldValue(const std::string& fieldName, const std::string& text)
{
    std::string out = text;
    // UnfoldField is not virtual, so every coder unfolds the same way.
    coderFor(fieldName)->UnfoldField(out);
    return out;
}
