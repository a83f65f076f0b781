// A converter over glibc's iconv: text goes between the set's bytes and UTF-16LE, which on
// x86-64 is the memory layout of char16_t.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "charset/converters/Converter.h"
#include "charset/converters/IconvPool.h"

namespace charset {

// Decodes into UTF-16 units or, with a pool whose target is UTF-8, into UTF-8 bytes.
template <class Unit>
class IconvDecoder : public Decoder<Unit> {
public:
    IconvDecoder(IconvPool& pool, std::size_t unitSize) : m_lease(pool), m_unitSize(unitSize) {}
    Step decode(const unsigned char*& in, std::size_t& inLeft, Unit*& out,
                std::size_t& outLeft) override;
    Step flush(Unit*& out, std::size_t& outLeft) override;
    std::size_t unitSize() const override { return m_unitSize; }

private:
    IconvLease m_lease;
    std::size_t m_unitSize;
};

extern template class IconvDecoder<char16_t>;
extern template class IconvDecoder<unsigned char>;

class IconvEncoder : public TextEncoder {
public:
    explicit IconvEncoder(IconvPool& pool) : m_lease(pool) {}
    Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override;
    Step finish(unsigned char*& out, std::size_t& outLeft) override;

private:
    IconvLease m_lease;
};

class IconvConverter : public Converter {
public:
    IconvConverter(const char* name, const char* glibcName, std::size_t unitSize);
    const char* name() const override { return m_name; }
    std::unique_ptr<TextDecoder> decoder() const override;
    std::unique_ptr<TextEncoder> encoder() const override;
    std::unique_ptr<Utf8Decoder> utf8Decoder() const override;

private:
    const char* m_name;
    std::size_t m_unitSize;
    mutable IconvPool m_decoders;
    mutable IconvPool m_encoders;
    mutable IconvPool m_utf8Decoders;
    // The source set is UTF-8 itself, which glibc copies to UTF-8 without its ceiling.
    bool m_readsUtf8;
};

}  // namespace charset
