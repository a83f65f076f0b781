// UTF-16 and UTF-32 with a byte-order mark. glibc's own "UTF-16"/"UTF-32" assume the machine's
// order without a mark and write little-endian; these names mean big-endian unless a leading
// mark says otherwise, and an encoding starts with FE FF in big-endian order.
#include <cstring>

#include "charset/converters/ConverterKinds.h"
#include "charset/converters/IconvConverter.h"

namespace charset {

namespace {

// The big-endian marks. chooseOrder also accepts each one byte-reversed (FF FE, FF FE 00 00) as
// the little-endian mark.
const unsigned char kMark16[2] = {0xFE, 0xFF};
const unsigned char kMark32[4] = {0x00, 0x00, 0xFE, 0xFF};

// Waits for the first code unit before it picks an inner glibc decoder. That choice then holds for
// the rest of the conversion.
class ByteOrderDecoder : public TextDecoder {
public:
    ByteOrderDecoder(IconvPool& bigEndian, IconvPool& littleEndian, std::size_t unitSize)
        : m_bigEndian(bigEndian), m_littleEndian(littleEndian), m_unitSize(unitSize)
    {
    }

    Step decode(const unsigned char*& in, std::size_t& inLeft, char16_t*& out,
                std::size_t& outLeft) override
    {
        // Before any order is chosen, a mark can only be tested once a whole unit is present.
        // Empty input is Done, and a partial unit is Incomplete with nothing consumed. For
        // example, UTF-32 with 3 bytes left gives Incomplete.
        if (!m_inner) {
            if (inLeft < m_unitSize)
                return inLeft == 0 ? Step::Done : Step::Incomplete;
            chooseOrder(in, inLeft);
        }
        return m_inner->decode(in, inLeft, out, outLeft);
    }
    Step flush(char16_t*& out, std::size_t& outLeft) override
    {
        // If no unit ever arrived, no inner decoder exists and nothing is held back.
        return m_inner ? m_inner->flush(out, outLeft) : Step::Done;
    }
    std::size_t unitSize() const override { return m_unitSize; }

private:
    // A leading mark picks the order and is consumed; without one the text is big-endian.
    void chooseOrder(const unsigned char*& in, std::size_t& inLeft)
    {
        const unsigned char* mark = m_unitSize == 2 ? kMark16 : kMark32;
        bool little = false;
        // Reads m_unitSize bytes; decode has already checked that this many are present.
        bool marked = std::memcmp(in, mark, m_unitSize) == 0;
        if (!marked) {
            unsigned char swapped[4];
            // Reverses the big-endian mark, so FE FF becomes FF FE.
            for (std::size_t i = 0; i < m_unitSize; ++i)
                swapped[i] = mark[m_unitSize - 1 - i];
            little = marked = std::memcmp(in, swapped, m_unitSize) == 0;
        }
        // The mark is skipped here, so the inner decoder never sees it.
        if (marked) {
            in += m_unitSize;
            inLeft -= m_unitSize;
        }
        // m_unitSize goes to the inner decoder, so an undecodable unit is skipped whole (2 or 4
        // bytes).
        m_inner.reset(
            new IconvDecoder<char16_t>(little ? m_littleEndian : m_bigEndian, m_unitSize));
    }

    IconvPool& m_bigEndian;
    IconvPool& m_littleEndian;
    std::size_t m_unitSize;
    // Null until the first whole unit has been seen.
    std::unique_ptr<IconvDecoder<char16_t>> m_inner;
};

class ByteOrderEncoder : public TextEncoder {
public:
    ByteOrderEncoder(IconvPool& bigEndian, std::size_t unitSize)
        : m_inner(bigEndian), m_unitSize(unitSize)
    {
    }

    Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override
    {
        // The mark is written once, before the first input. An empty text gets no mark. If the
        // mark does not fit, m_marked stays false and the next call tries again.
        if (!m_marked && inLeft > 0) {
            if (outLeft < m_unitSize)
                return Step::OutputFull;
            std::memcpy(out, m_unitSize == 2 ? kMark16 : kMark32, m_unitSize);
            out += m_unitSize;
            outLeft -= m_unitSize;
            m_marked = true;
        }
        return m_inner.encode(in, inLeft, out, outLeft);
    }

private:
    // Always big-endian, which matches the mark written in front.
    IconvEncoder m_inner;
    std::size_t m_unitSize;
    bool m_marked = false;
};

class ByteOrderConverter : public Converter {
public:
    // There is no little-endian encoding pool, because text is only ever written big-endian.
    ByteOrderConverter(const char* name, std::size_t unitSize)
        : m_name(name), m_unitSize(unitSize),
          m_fromBig("UTF-16LE", unitSize == 2 ? "UTF-16BE" : "UTF-32BE"),
          m_fromLittle("UTF-16LE", unitSize == 2 ? "UTF-16LE" : "UTF-32LE"),
          m_toBig(unitSize == 2 ? "UTF-16BE" : "UTF-32BE", "UTF-16LE")
    {
    }

    const char* name() const override { return m_name; }
    std::unique_ptr<TextDecoder> decoder() const override
    {
        return std::unique_ptr<TextDecoder>(
            new ByteOrderDecoder(m_fromBig, m_fromLittle, m_unitSize));
    }
    std::unique_ptr<TextEncoder> encoder() const override
    {
        return std::unique_ptr<TextEncoder>(new ByteOrderEncoder(m_toBig, m_unitSize));
    }

private:
    const char* m_name;
    std::size_t m_unitSize;
    mutable IconvPool m_fromBig;
    mutable IconvPool m_fromLittle;
    mutable IconvPool m_toBig;
};

}  // namespace

std::unique_ptr<Converter> makeByteOrderConverter(const char* name, std::size_t unitSize)
{
    return std::unique_ptr<Converter>(new ByteOrderConverter(name, unitSize));
}

}  // namespace charset
