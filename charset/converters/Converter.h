// One character-set converter: makes a fresh decoder or encoder for each conversion, so the
// shift state of a conversion lives in its own object and never carries over to the next one.
#pragma once

#include <cstddef>
#include <memory>

namespace charset {

enum class Step {
    Done,     // all input taken
    Invalid,  // decoding: bad sequence at the input position; encoding: unrepresentable character
    Incomplete,  // the input ends inside a sequence
    OutputFull,  // no room for the next output
};

// Decodes the bytes of a set into units of the target form: UTF-16 units for wide text, or
// UTF-8 bytes where a converter can go there directly.
template <class Unit>
class Decoder {
public:
    virtual ~Decoder() = default;
    // Decodes bytes into units; advances both sides by what it took and wrote.
    virtual Step decode(const unsigned char*& in, std::size_t& inLeft, Unit*& out,
                        std::size_t& outLeft) = 0;
    // End of input: writes what the decoder still holds back (composing sets buffer a character).
    virtual Step flush(Unit*& out, std::size_t& outLeft)
    {
        (void)out;
        (void)outLeft;
        return Step::Done;
    }
    // Bytes of one code unit of the set: an undecodable unit is skipped whole.
    virtual std::size_t unitSize() const { return 1; }
};

typedef Decoder<char16_t> TextDecoder;
typedef Decoder<unsigned char> Utf8Decoder;

class TextEncoder {
public:
    virtual ~TextEncoder() = default;
    // Encodes UTF-16 units into bytes; advances both sides. On Invalid the character at `in`
    // cannot be represented.
    virtual Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                        std::size_t& outLeft) = 0;
    // End of text: writes the sequence that returns the set to its initial state.
    virtual Step finish(unsigned char*& out, std::size_t& outLeft)
    {
        (void)out;
        (void)outLeft;
        return Step::Done;
    }
};

class Converter {
public:
    virtual ~Converter() = default;
    virtual const char* name() const = 0;
    virtual std::unique_ptr<TextDecoder> decoder() const = 0;
    virtual std::unique_ptr<TextEncoder> encoder() const = 0;
    // Straight to UTF-8, the same text as decoding to UTF-16 and encoding that as UTF-8, in one
    // pass; null for a converter that has no such path.
    virtual std::unique_ptr<Utf8Decoder> utf8Decoder() const { return nullptr; }
};

}  // namespace charset
