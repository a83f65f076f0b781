// The single-byte sets converted by our own code: ASCII with its lenient decoder, and the
// table-driven sets glibc lacks.
#include <algorithm>
#include <array>
#include <utility>

#include "charset/converters/ConverterKinds.h"

namespace charset {

namespace {

// Byte-to-character and character-to-byte rules of one single-byte set.
class ByteMap {
public:
    virtual ~ByteMap() = default;
    // The character of a byte, or 0 when the byte is undefined.
    virtual char16_t toUnit(unsigned char byte) const = 0;
    // The byte of a character, or false when the set lacks it.
    virtual bool toByte(char16_t unit, unsigned char& byte) const = 0;
};

class SingleByteDecoder : public TextDecoder {
public:
    explicit SingleByteDecoder(const ByteMap& map) : m_map(map) {}
    Step decode(const unsigned char*& in, std::size_t& inLeft, char16_t*& out,
                std::size_t& outLeft) override
    {
        for (; inLeft > 0; ++in, --inLeft) {
            const char16_t unit = *in < 0x80 ? *in : m_map.toUnit(*in);
            if (unit == 0 && *in != 0)
                return Step::Invalid;
            if (outLeft == 0)
                return Step::OutputFull;
            *out++ = unit;
            --outLeft;
        }
        return Step::Done;
    }

private:
    const ByteMap& m_map;
};

class SingleByteEncoder : public TextEncoder {
public:
    explicit SingleByteEncoder(const ByteMap& map) : m_map(map) {}
    Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override
    {
        for (; inLeft > 0; ++in, --inLeft) {
            unsigned char byte = static_cast<unsigned char>(*in);
            if (*in >= 0x80 && !m_map.toByte(*in, byte))
                return Step::Invalid;
            if (outLeft == 0)
                return Step::OutputFull;
            *out++ = byte;
            --outLeft;
        }
        return Step::Done;
    }

private:
    const ByteMap& m_map;
};

class SingleByteConverter : public Converter {
public:
    SingleByteConverter(const char* name, std::unique_ptr<ByteMap> map)
        : m_name(name), m_map(std::move(map))
    {
    }
    const char* name() const override { return m_name; }
    std::unique_ptr<TextDecoder> decoder() const override
    {
        return std::unique_ptr<TextDecoder>(new SingleByteDecoder(*m_map));
    }
    std::unique_ptr<TextEncoder> encoder() const override
    {
        return std::unique_ptr<TextEncoder>(new SingleByteEncoder(*m_map));
    }

private:
    const char* m_name;
    std::unique_ptr<ByteMap> m_map;
};

// Bytes from 0x80 up are no ASCII; mail labelled US-ASCII still carries them, so each one
// reads as "?" instead of failing the text.
class AsciiMap : public ByteMap {
public:
    char16_t toUnit(unsigned char) const override { return u'?'; }
    bool toByte(char16_t, unsigned char&) const override { return false; }
};

class TableMap : public ByteMap {
public:
    explicit TableMap(const char16_t* upperHalf) : m_upper(upperHalf)
    {
        for (unsigned i = 0; i < 128; ++i)
            if (upperHalf[i] != 0)
                m_reverse[m_count++] = {upperHalf[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(m_reverse.begin(), m_reverse.begin() + m_count);
    }
    char16_t toUnit(unsigned char byte) const override { return m_upper[byte - 0x80]; }
    bool toByte(char16_t unit, unsigned char& byte) const override
    {
        const auto end = m_reverse.begin() + m_count;
        const auto it =
            std::lower_bound(m_reverse.begin(), end, std::pair<char16_t, unsigned char>(unit, 0));
        if (it == end || it->first != unit)
            return false;
        byte = it->second;
        return true;
    }

private:
    const char16_t* m_upper;
    std::array<std::pair<char16_t, unsigned char>, 128> m_reverse{};
    std::size_t m_count = 0;
};

}  // namespace

std::unique_ptr<Converter> makeAsciiConverter()
{
    return std::unique_ptr<Converter>(
        new SingleByteConverter("ascii", std::unique_ptr<ByteMap>(new AsciiMap())));
}

std::unique_ptr<Converter> makeTableConverter(const char* name, const char16_t* upperHalf)
{
    return std::unique_ptr<Converter>(
        new SingleByteConverter(name, std::unique_ptr<ByteMap>(new TableMap(upperHalf))));
}

}  // namespace charset
