// One whole conversion through a converter: the loop that feeds it, skips or stops at what it
// cannot convert, and hands its output to a buffer of the caller or a growing string.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

#include "charset/converters/Converter.h"

namespace charset {

enum class OnInvalid { Skip, Stop };

// The caller's buffer; once a character does not fit, output goes to a scratch area that only
// counts, so the buffer holds the whole characters that fit and total() the size needed.
template <class Unit>
class BoundedOutput {
public:
    BoundedOutput(Unit* buffer, std::size_t size)
        : m_base(buffer ? buffer : m_scratch), m_next(m_base), m_left(buffer ? size : 0)
    {
    }
    BoundedOutput(const BoundedOutput&) = delete;
    BoundedOutput& operator=(const BoundedOutput&) = delete;

    Unit*& next() { return m_next; }
    std::size_t& left() { return m_left; }
    void makeRoom()
    {
        m_counted += static_cast<std::size_t>(m_next - m_base);
        m_base = m_next = m_scratch;
        m_left = kScratchUnits;
    }
    std::size_t total() const { return m_counted + static_cast<std::size_t>(m_next - m_base); }

private:
    static const std::size_t kScratchUnits = 256;
    Unit m_scratch[kScratchUnits];
    Unit* m_base;
    Unit* m_next;
    std::size_t m_left;
    std::size_t m_counted = 0;
};

// A string that grows as needed; finish() cuts it to what was written.
template <class String, class Unit>
class GrowingOutput {
public:
    GrowingOutput(String& text, std::size_t guess) : m_text(text)
    {
        m_text.resize(std::max<std::size_t>(guess, 16));
        m_next = data();
        m_left = m_text.size();
    }
    GrowingOutput(const GrowingOutput&) = delete;
    GrowingOutput& operator=(const GrowingOutput&) = delete;

    Unit*& next() { return m_next; }
    std::size_t& left() { return m_left; }
    void makeRoom()
    {
        const std::size_t used = written();
        m_text.resize(m_text.size() * 2);
        m_next = data() + used;
        m_left = m_text.size() - used;
    }
    std::size_t total() const { return written(); }
    void finish() { m_text.resize(written()); }

private:
    Unit* data() { return reinterpret_cast<Unit*>(&m_text[0]); }
    std::size_t written() const
    {
        return static_cast<std::size_t>(m_next - reinterpret_cast<const Unit*>(m_text.data()));
    }

    String& m_text;
    Unit* m_next;
    std::size_t m_left;
};

// Any converter fits a character into this much room; a converter that asks for more while
// it has it is broken, and its character is dropped instead of looping.
const std::size_t kRoomForAnyCharacter = 64;
// Converters are handed at most this many input bytes per call.
const std::size_t kMaxDecoderInput = INT_MAX;

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes `count` bytes into `out` (UTF-16 units, or UTF-8 bytes for a UTF-8 decoder). An
// undecodable code unit is skipped (Skip) or ends the input (Stop); what the decoder holds back is
// flushed at the end either way. Returns the length of the input that was decoded before a stop
// (all of it otherwise).
template <class Unit, class Output>
std::size_t decodeRun(Decoder<Unit>& decoder, const unsigned char* in, std::size_t count,
                      Output& out, OnInvalid onInvalid)
{
    const unsigned char* next = in;
    const unsigned char* const end = in + count;
    while (next < end) {
        const unsigned char* const before = next;
        std::size_t window =
            std::min<std::size_t>(static_cast<std::size_t>(end - next), kMaxDecoderInput);
        const bool cut = window < static_cast<std::size_t>(end - next);
        const Step step = decoder.decode(next, window, out.next(), out.left());
        if (step == Step::Done)
            continue;
        if (step == Step::OutputFull && out.left() < kRoomForAnyCharacter) {
            out.makeRoom();
            continue;
        }
        // A sequence cut by the window, not by the input, goes on in the next window.
        if (step == Step::Incomplete && cut && next > before)
            continue;
        if (onInvalid == OnInvalid::Stop)
            break;
        next += std::min<std::size_t>(decoder.unitSize(), static_cast<std::size_t>(end - next));
    }
    for (int i = 0; i < 2 && decoder.flush(out.next(), out.left()) == Step::OutputFull; ++i)
        out.makeRoom();
    return static_cast<std::size_t>(next - in);
}

// Encodes `units` UTF-16 units into `out`; characters the set cannot represent are dropped.
// The text ends with the sequence that returns a stateful set to its initial state.
template <class Output>
void encodeRun(const Converter& converter, const char16_t* in, std::size_t units, Output& out)
{
    std::unique_ptr<TextEncoder> encoder = converter.encoder();
    const char16_t* next = in;
    const char16_t* const end = in + units;
    while (next < end) {
        std::size_t left = static_cast<std::size_t>(end - next);
        const Step step = encoder->encode(next, left, out.next(), out.left());
        if (step == Step::Done)
            continue;
        if (step == Step::OutputFull && out.left() < kRoomForAnyCharacter) {
            out.makeRoom();
            continue;
        }
        const bool pair = isHighSurrogate(next[0]) && next + 1 < end && isLowSurrogate(next[1]);
        next += pair ? 2 : 1;
    }
    for (int i = 0; i < 2 && encoder->finish(out.next(), out.left()) == Step::OutputFull; ++i)
        out.makeRoom();
}

}  // namespace charset
