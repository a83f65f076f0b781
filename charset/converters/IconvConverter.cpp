/*
 * Implements the iconv-backed decoders, the encoder and the converter that hands them out. Each
 * decoder and encoder works through the iconv descriptor held by its m_lease. If the lease is not
 * valid, decode and encode return Invalid, and flush and finish return Done. Every iconv call goes
 * through runIconv, which turns iconv's errno into a Step. The converter keeps three pools: the
 * set to UTF-16LE, UTF-16LE to the set, and the set to UTF-8.
 */
#include "charset/converters/IconvConverter.h"

#include <cerrno>

#include "charset/converters/ConverterKinds.h"
#include "charset/converters/Utf8Ceiling.h"

namespace charset {

namespace {

// The wide form, UTF-16LE, that every text decoder writes and the encoder reads.
const char* const kWide = "UTF-16LE";

// What an iconv call that did not finish its input ran into.
Step stepOfError(int error)
{
    // E2BIG means the output is full, and EINVAL means the input ends inside a sequence. EILSEQ
    // and anything else count as Invalid.
    switch (error) {
    case E2BIG:
        return Step::OutputFull;
    case EINVAL:
        return Step::Incomplete;
    default:
        return Step::Invalid;
    }
}

// One iconv call over byte pointers; the caller's pointers advance by what was done.
Step runIconv(iconv_t cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft)
{
    // Cleared first, so a failure that sets no errno maps to Invalid rather than to a stale E2BIG
    // or EINVAL.
    errno = 0;
    // Any other return, even a count of irreversible conversions, means all the input was taken.
    if (iconv(cd, in, inLeft, out, outLeft) != static_cast<std::size_t>(-1))
        return Step::Done;
    return stepOfError(errno);
}

}  // namespace

template <class Unit>
Step IconvDecoder<Unit>::decode(const unsigned char*& in, std::size_t& inLeft, Unit*& out,
                                std::size_t& outLeft)
{
    if (!m_lease.valid())
        return Step::Invalid;
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    // iconv counts bytes. For example, 10 free char16_t units become 20 bytes, and the bytes left
    // are divided back into units afterwards.
    std::size_t room = outLeft * sizeof(Unit);
    const Step step = runIconv(m_lease.get(), &src, &inLeft, &dst, &room);
    in = reinterpret_cast<const unsigned char*>(src);
    out = reinterpret_cast<Unit*>(dst);
    outLeft = room / sizeof(Unit);
    return step;
}

template <class Unit>
Step IconvDecoder<Unit>::flush(Unit*& out, std::size_t& outLeft)
{
    if (!m_lease.valid())
        return Step::Done;
    char* dst = reinterpret_cast<char*>(out);
    std::size_t room = outLeft * sizeof(Unit);
    // Null input makes iconv write the sequence that returns to the initial state and reset the
    // descriptor.
    const Step step = runIconv(m_lease.get(), nullptr, nullptr, &dst, &room);
    out = reinterpret_cast<Unit*>(dst);
    outLeft = room / sizeof(Unit);
    return step;
}

// The template members are defined in this file, so both unit types are instantiated here.
template class IconvDecoder<char16_t>;
template class IconvDecoder<unsigned char>;

Step IconvEncoder::encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                          std::size_t& outLeft)
{
    if (!m_lease.valid())
        return Step::Invalid;
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in));
    // Units become bytes, so 3 UTF-16 units are 6 bytes; the bytes iconv leaves are turned back
    // into units below.
    std::size_t bytes = inLeft * sizeof(char16_t);
    char* dst = reinterpret_cast<char*>(out);
    const Step step = runIconv(m_lease.get(), &src, &bytes, &dst, &outLeft);
    in = reinterpret_cast<const char16_t*>(src);
    inLeft = bytes / sizeof(char16_t);
    out = reinterpret_cast<unsigned char*>(dst);
    return step;
}

Step IconvEncoder::finish(unsigned char*& out, std::size_t& outLeft)
{
    if (!m_lease.valid())
        return Step::Done;
    char* dst = reinterpret_cast<char*>(out);
    // For a stateful set this writes the shift back to the initial state, for example
    // ISO-2022-JP's escape to ASCII.
    const Step step = runIconv(m_lease.get(), nullptr, nullptr, &dst, &outLeft);
    out = reinterpret_cast<unsigned char*>(dst);
    return step;
}

IconvConverter::IconvConverter(const char* name, const char* glibcName, std::size_t unitSize)
    : m_name(name), m_unitSize(unitSize), m_decoders(kWide, glibcName),
      m_encoders(glibcName, kWide), m_utf8Decoders("UTF-8", glibcName),
      m_readsUtf8(std::string(glibcName) == "UTF-8")
{
}

std::unique_ptr<TextDecoder> IconvConverter::decoder() const
{
    return std::unique_ptr<TextDecoder>(new IconvDecoder<char16_t>(m_decoders, m_unitSize));
}

std::unique_ptr<TextEncoder> IconvConverter::encoder() const
{
    return std::unique_ptr<TextEncoder>(new IconvEncoder(m_encoders));
}

// For a UTF-8 set, the UTF-8-to-UTF-8 decoder is moved into a Utf8CeilingDecoder, and that wrapper
// is returned in its place.
std::unique_ptr<Utf8Decoder> IconvConverter::utf8Decoder() const
{
    std::unique_ptr<Utf8Decoder> decoder(
        new IconvDecoder<unsigned char>(m_utf8Decoders, m_unitSize));
    if (m_readsUtf8)
        decoder.reset(new Utf8CeilingDecoder(std::move(decoder)));
    return decoder;
}

std::unique_ptr<Converter> makeIconvConverter(const char* name, const char* glibcName,
                                              std::size_t unitSize)
{
    return std::unique_ptr<Converter>(new IconvConverter(name, glibcName, unitSize));
}

}  // namespace charset
