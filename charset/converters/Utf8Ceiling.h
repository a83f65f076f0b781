// UTF-8 as RFC 3629 has it: code points up to U+10FFFF, sequences of at most four bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "charset/converters/Converter.h"

namespace charset {

// A UTF-8 reader that refuses what lies past U+10FFFF. glibc's reads the old forms up to
// 0x7FFFFFFF, which its UTF-16 path refuses but its UTF-8 to UTF-8 pass copies as they stand, so
// the direct path would keep text that decoding to UTF-16 drops. Such a form begins with a byte
// F5-FD, or with F4 before 90-BF, wherever it stands (no continuation byte reaches C0): the input
// goes to the inner reader up to the first one, which is then reported invalid.
class Utf8CeilingDecoder : public Utf8Decoder {
public:
    explicit Utf8CeilingDecoder(std::unique_ptr<Utf8Decoder> inner) : m_inner(std::move(inner)) {}
    Step decode(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override;
    Step flush(unsigned char*& out, std::size_t& outLeft) override
    {
        return m_inner->flush(out, outLeft);
    }
    std::size_t unitSize() const override { return m_inner->unitSize(); }

private:
    std::unique_ptr<Utf8Decoder> m_inner;
    // The last scan: the end of its input and the first form past the ceiling in it (or that
    // end). A reader skipping bad bytes one call at a time then scans each byte once.
    const unsigned char* m_end = nullptr;
    const unsigned char* m_beyond = nullptr;
};

}  // namespace charset
