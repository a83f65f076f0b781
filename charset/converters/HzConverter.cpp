// HZ (RFC 1843): GB 2312 text between "~{" and "~}" in 7-bit mail. glibc has no HZ converter,
// ICU has.
#include <unicode/ucnv.h>

#include <algorithm>
#include <climits>

#include "charset/converters/ConverterKinds.h"

namespace charset {

namespace {

// ICU takes 32-bit lengths.
const std::size_t kMaxChunk = INT_MAX / 2;

// Owns one ICU HZ converter. Every decoder and encoder makes its own, so ICU's shift state belongs
// to one conversion. Copying is disabled so the converter is closed only once.
class IcuConverterHandle {
public:
    IcuConverterHandle()
    {
        UErrorCode error = U_ZERO_ERROR;
        m_cnv = ucnv_open("HZ", &error);
        // If opening fails, the handle stays null. decode and encode then return Invalid, and
        // flush and finish return Done.
        if (U_FAILURE(error))
            m_cnv = nullptr;
        if (!m_cnv)
            return;
        // Stop at bad input so the caller decides whether to skip it or to end the text.
        ucnv_setToUCallBack(m_cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        ucnv_setFromUCallBack(m_cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    }
    ~IcuConverterHandle()
    {
        if (m_cnv)
            ucnv_close(m_cnv);
    }
    IcuConverterHandle(const IcuConverterHandle&) = delete;
    IcuConverterHandle& operator=(const IcuConverterHandle&) = delete;
    UConverter* get() const { return m_cnv; }

private:
    UConverter* m_cnv = nullptr;
};

// Maps an ICU status to a Step: a full target becomes OutputFull, a truncated character becomes
// Incomplete, and any other failure becomes Invalid.
Step stepOfError(UErrorCode error)
{
    if (U_SUCCESS(error))
        return Step::Done;
    if (error == U_BUFFER_OVERFLOW_ERROR)
        return Step::OutputFull;
    if (error == U_TRUNCATED_CHAR_FOUND)
        return Step::Incomplete;
    return Step::Invalid;
}

class HzDecoder : public TextDecoder {
public:
    Step decode(const unsigned char*& in, std::size_t& inLeft, char16_t*& out,
                std::size_t& outLeft) override
    {
        if (!m_icu.get())
            return Step::Invalid;
        // Input is capped at kMaxChunk. Bytes beyond the cap remain in inLeft, so the caller's
        // loop passes them in again.
        const char* src = reinterpret_cast<const char*>(in);
        const char* srcEnd = src + std::min(inLeft, kMaxChunk);
        Step step = run(src, srcEnd, out, outLeft, false);
        // When ICU has taken nothing, there is nothing to step back over.
        if (step == Step::Invalid && src > reinterpret_cast<const char*>(in)) {
            // ICU has taken the bad sequence and kept its shift state; leave the last byte of
            // it for the caller, which skips one byte.
            --src;
        }
        // Both sides advance by exactly the bytes ICU consumed.
        inLeft -= static_cast<std::size_t>(src - reinterpret_cast<const char*>(in));
        in = reinterpret_cast<const unsigned char*>(src);
        return step;
    }
    Step flush(char16_t*& out, std::size_t& outLeft) override
    {
        if (!m_icu.get())
            return Step::Done;
        // An empty source with flush set tells ICU the text has ended, so it writes or reports
        // whatever it still buffers.
        const char* none = "";
        const Step step = run(none, none, out, outLeft, true);
        // A truncated or bad sequence at the end is dropped as Done. Only OutputFull is passed up,
        // so the caller can make room and call again.
        return step == Step::OutputFull ? step : Step::Done;
    }

private:
    // The target is capped like the input, and out and outLeft advance by the UTF-16 units ICU
    // wrote.
    Step run(const char*& src, const char* srcEnd, char16_t*& out, std::size_t& outLeft, bool flush)
    {
        UChar* target = out;
        UChar* targetEnd = out + std::min(outLeft, kMaxChunk);
        UErrorCode error = U_ZERO_ERROR;
        ucnv_toUnicode(m_icu.get(), &target, targetEnd, &src, srcEnd, nullptr, flush, &error);
        outLeft -= static_cast<std::size_t>(target - out);
        out = target;
        return stepOfError(error);
    }

    IcuConverterHandle m_icu;
};

class HzEncoder : public TextEncoder {
public:
    Step encode(const char16_t*& in, std::size_t& inLeft, unsigned char*& out,
                std::size_t& outLeft) override
    {
        if (!m_icu.get())
            return Step::Invalid;
        const UChar* src = in;
        const UChar* srcEnd = in + std::min(inLeft, kMaxChunk);
        Step step = run(src, srcEnd, out, outLeft, false);
        if (step == Step::Invalid) {
            // Hand the unrepresentable character back: the caller drops it.
            UChar bad[4];
            // On input this is the room in bad; ICU replaces it with the count of units it
            // consumed for the failing character.
            int8_t badLength = 4;
            UErrorCode error = U_ZERO_ERROR;
            ucnv_getInvalidUChars(m_icu.get(), bad, &badLength, &error);
            // Steps back over that character, so it sits at `in` for the caller, which skips one
            // unit or a surrogate pair. The check keeps src from moving in front of `in`.
            if (U_SUCCESS(error) && badLength > 0 && src - in >= badLength)
                src -= badLength;
        }
        // ICU leaves GB mode only for an ASCII character, never at the end of the text.
        if (src > in)
            m_inGbMode = src[-1] >= 0x80;
        inLeft -= static_cast<std::size_t>(src - in);
        in = src;
        return step;
    }
    Step finish(unsigned char*& out, std::size_t& outLeft) override
    {
        // Nothing to close when the text was empty or ended in ASCII.
        if (!m_inGbMode)
            return Step::Done;
        // On OutputFull m_inGbMode stays set, so the call after makeRoom writes "~}".
        if (outLeft < 2)
            return Step::OutputFull;
        *out++ = '~';
        *out++ = '}';
        outLeft -= 2;
        m_inGbMode = false;
        return Step::Done;
    }

private:
    Step run(const UChar*& src, const UChar* srcEnd, unsigned char*& out, std::size_t& outLeft,
             bool flush)
    {
        char* target = reinterpret_cast<char*>(out);
        char* targetEnd = target + std::min(outLeft, kMaxChunk);
        UErrorCode error = U_ZERO_ERROR;
        ucnv_fromUnicode(m_icu.get(), &target, targetEnd, &src, srcEnd, nullptr, flush, &error);
        outLeft -= static_cast<std::size_t>(reinterpret_cast<unsigned char*>(target) - out);
        out = reinterpret_cast<unsigned char*>(target);
        return stepOfError(error);
    }

    IcuConverterHandle m_icu;
    bool m_inGbMode = false;
};

// Holds no state; each decoder or encoder it hands out opens its own ICU converter.
class HzConverter : public Converter {
public:
    const char* name() const override { return "hz"; }
    std::unique_ptr<TextDecoder> decoder() const override
    {
        return std::unique_ptr<TextDecoder>(new HzDecoder());
    }
    std::unique_ptr<TextEncoder> encoder() const override
    {
        return std::unique_ptr<TextEncoder>(new HzEncoder());
    }
};

}  // namespace

std::unique_ptr<Converter> makeHzConverter()
{
    return std::unique_ptr<Converter>(new HzConverter());
}

}  // namespace charset
