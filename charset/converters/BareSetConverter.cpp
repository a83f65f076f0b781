// A bare 94x94 two-byte set: both bytes in 0x21-0x7E and no single-byte part. It is the EUC
// form of the set with the high bit of each byte cleared, so glibc's EUC converter does the
// mapping, one character at a time.
#include "charset/converters/ConverterKinds.h"
#include "charset/converters/IconvConverter.h"

namespace charset {

namespace {

bool inRow(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

class BareSetDecoder : public TextDecoder {
public:
    explicit BareSetDecoder(IconvPool& euc) : m_euc(euc, 1) {}

    Step decode(const unsigned char*& in, std::size_t& inLeft, char16_t*& out,
                std::size_t& outLeft) override
    {
        while (inLeft > 0) {
            if (!inRow(in[0]))
                return Step::Invalid;
            if (inLeft < 2)
                return Step::Incomplete;
            if (!inRow(in[1]))
                return Step::Invalid;
            if (outLeft < 2)
                return Step::OutputFull;
            const unsigned char pair[2] = {static_cast<unsigned char>(in[0] | 0x80),
                                           static_cast<unsigned char>(in[1] | 0x80)};
            const unsigned char* src = pair;
            std::size_t srcLeft = 2;
            if (m_euc.decode(src, srcLeft, out, outLeft) != Step::Done)
                return Step::Invalid;
            in += 2;
            inLeft -= 2;
        }
        return Step::Done;
    }

private:
    IconvDecoder<char16_t> m_euc;
};

class BareSetEncoder : public TextEncoder {
public:
    explicit BareSetEncoder(IconvPool& euc) : m_euc(euc) {}

    Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override
    {
        while (inLeft > 0) {
            unsigned char pair[8];
            unsigned char* dst = pair;
            std::size_t room = sizeof pair;
            const char16_t* src = in;
            std::size_t srcLeft = 1;
            // A character the set has comes out as two bytes with the high bit set; anything
            // else (ASCII, a surrogate, an unmapped character) the bare set cannot carry.
            if (m_euc.encode(src, srcLeft, dst, room) != Step::Done || dst - pair != 2 ||
                pair[0] < 0xA1 || pair[1] < 0xA1)
                return Step::Invalid;
            if (outLeft < 2)
                return Step::OutputFull;
            *out++ = pair[0] & 0x7F;
            *out++ = pair[1] & 0x7F;
            outLeft -= 2;
            ++in;
            --inLeft;
        }
        return Step::Done;
    }

private:
    IconvEncoder m_euc;
};

class BareSetConverter : public Converter {
public:
    BareSetConverter(const char* name, const char* eucGlibcName)
        : m_name(name), m_fromEuc("UTF-16LE", eucGlibcName), m_toEuc(eucGlibcName, "UTF-16LE")
    {
    }

    const char* name() const override { return m_name; }
    std::unique_ptr<TextDecoder> decoder() const override
    {
        return std::unique_ptr<TextDecoder>(new BareSetDecoder(m_fromEuc));
    }
    std::unique_ptr<TextEncoder> encoder() const override
    {
        return std::unique_ptr<TextEncoder>(new BareSetEncoder(m_toEuc));
    }

private:
    const char* m_name;
    mutable IconvPool m_fromEuc;
    mutable IconvPool m_toEuc;
};

}  // namespace

std::unique_ptr<Converter> makeBareSetConverter(const char* name, const char* eucGlibcName)
{
    return std::unique_ptr<Converter>(new BareSetConverter(name, eucGlibcName));
}

}  // namespace charset
