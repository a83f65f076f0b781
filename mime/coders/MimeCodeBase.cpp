/*
 * Implements the plain copy coder and the helpers that every coder shares. SetInput records the
 * input range and the direction, Encode and Decode both copy that range through CopyOut, and
 * Convert runs any coder through the SetInput, GetOutputLength, GetOutput order, then cuts the
 * result string to the count written.
 */
#include "mime/coders/MimeCode.h"

#include "mime/MimeEnvironment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void CMimeCodeBase::SetInput(const char* input, int length, bool encoding)
{
    const bool none = input == nullptr || length <= 0;
    m_pInput = none ? nullptr : input;
    m_nInputLength = none ? 0 : length;
    m_bEncoding = encoding;
}

int CMimeCodeBase::Encode(unsigned char* output, int room) const
{
    return CopyOut(m_pInput, static_cast<size_t>(m_nInputLength), output, room);
}

int CMimeCodeBase::ClampSize(size_t size)
{
    return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}

size_t CMimeCodeBase::InflateLimit() const
{
    return std::min(m_nInflateLimit, CMimeEnvironment::GetMaxInflatedSize());
}

int CMimeCodeBase::CopyOut(const void* source, size_t size, unsigned char* output, int room)
{
    // A negative room counts as zero and the size is clamped to INT32_MAX first, so the count
    // never exceeds either bound; for example, room 10 with size 4 copies 4 bytes, and room 3 with
    // size 4 copies 3.
    const int count = std::min(std::max(room, 0), ClampSize(size));
    if (count > 0)
        std::memcpy(output, source, static_cast<size_t>(count));
    return count;
}

int CMimeCodeBase::Decode(unsigned char* output, int room)
{
    return CMimeCodeBase::Encode(output, room);
}

std::string CMimeCodeBase::Convert(CMimeCodeBase& coder, const std::string& input, bool encode)
{
    // An input this large cannot be passed on as an int count, so it gives an empty result.
    if (input.size() > INT32_MAX)
        return std::string();
    coder.SetInput(input.data(), static_cast<int>(input.size()), encode);
    const int length = coder.GetOutputLength();
    std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const int written =
        coder.GetOutput(reinterpret_cast<unsigned char*>(&out[0]), static_cast<int>(out.size()));
    // A negative count, which only the compressed coders return, leaves the string empty instead
    // of being cast to a huge size_t.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}
