/*
 * Implements the three compressed coders and the zlib wrapper they share. In each coder the work
 * happens in SetInput, and Encode or Decode only copy the stored result. "gzip" inflates its whole
 * input in SetInput through the reader object. "gzipstream" keeps one CZLibStream for its
 * lifetime, so successive SetInput calls continue the same compressor and decompressor state.
 * "x-gzip64" makes a fresh CZLibStream on every call and chains it with base64. Inflated output is
 * held to InflateLimit.
 */
#include "mime/coders/MimeCodeGZip.h"

#include "Common/log/Logger.h"

#include <algorithm>
#include <climits>
#include <cstring>

using Utils::logger;

namespace {

// The size of each deflate output pass and the smallest first buffer for inflating.
const unsigned int kPackPass = 2048;

void logResult(const char* direction, int result)
{
    // Only these four statuses are logged; any other, such as Z_STREAM_END, returns without a
    // message.
    const char* name = nullptr;
    switch (result) {
    case Z_OK:
        name = "Z_OK";
        break;
    case Z_BUF_ERROR:
        name = "Z_BUF_ERROR";
        break;
    case Z_MEM_ERROR:
        name = "Z_MEM_ERROR";
        break;
    case Z_DATA_ERROR:
        name = "Z_DATA_ERROR";
        break;
    default:
        return;
    }
    logger().debugExt("%s: %s", direction, name);
}

}  // namespace

// ---- "gzip" ----

void CMimeCodeGZip::SetInput(const char* input, int length, bool encoding)
{
    CMimeCodeBase::SetInput(input, length, encoding);
    // Any earlier reader is dropped, so after an encode no reader exists and GetDecodeLength gives
    // 0.
    m_pReader.reset();
    if (!encoding) {
        m_pReader.reset(new CGZIP2AT<1024>(reinterpret_cast<const unsigned char*>(m_pInput),
                                           static_cast<size_t>(m_nInputLength), InflateLimit()));
    }
}

int CMimeCodeGZip::GetDecodeLength() const { return m_pReader ? ClampSize(m_pReader->size()) : 0; }

int CMimeCodeGZip::Decode(unsigned char* output, int room)
{
    if (!m_pReader)
        return 0;
    const int copied = CopyOut(m_pReader->data(), m_pReader->size(), output, room);
    // The status is read after the copy: a negative status keeps the copied bytes and only logs a
    // warning, while a status above 1 turns the result into -1.
    const int status = m_pReader->err();
    if (status < 0) {
        logger().warningExt(
            "gzip content: decoding stopped with status %d; %zu bytes inflated kept", status,
            m_pReader->size());
    }
    return status > 1 ? -1 : copied;
}

// ---- zlib streams ----

bool CZLibStream::Init()
{
    // Init may be called again, since Uninit first ends whichever streams are set up.
    Uninit();
    m_deflate = z_stream{};
    m_inflate = z_stream{};
    m_bDeflateReady = deflateInit(&m_deflate, 9) == Z_OK;
    // Inflate is set up only after deflate succeeded, so a failed deflate leaves both streams
    // unready.
    if (m_bDeflateReady)
        m_bInflateReady = inflateInit(&m_inflate) == Z_OK;
    return m_bDeflateReady && m_bInflateReady;
}

void CZLibStream::Uninit()
{
    if (m_bDeflateReady)
        deflateEnd(&m_deflate);
    if (m_bInflateReady)
        inflateEnd(&m_inflate);
    m_bDeflateReady = m_bInflateReady = false;
}

bool CZLibStream::Pack(const char* input, unsigned int length, std::vector<char>& output)
{
    // Without a ready compressor, nothing is appended and true is still returned.
    if (!m_bDeflateReady)
        return true;
    m_deflate.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    m_deflate.avail_in = input != nullptr ? length : 0;
    unsigned char area[kPackPass];
    // Z_SYNC_FLUSH hands out all pending output without ending the stream. The loop repeats while
    // a pass fills the whole area, because more output may be waiting.
    do {
        m_deflate.next_out = area;
        m_deflate.avail_out = kPackPass;
        logResult("Deflate", deflate(&m_deflate, Z_SYNC_FLUSH));
        output.insert(output.end(), area, area + (kPackPass - m_deflate.avail_out));
    } while (m_deflate.avail_out == 0);
    return true;
}

bool CZLibStream::Unpack(const char* input, unsigned int length, std::vector<char>& output,
                         size_t cap)
{
    output.clear();
    if (!m_bInflateReady)
        return true;
    // The output is held to INT_MAX bytes so that its size can later pass as an int count.
    const size_t limit = std::min(cap, size_t(INT_MAX));
    m_inflate.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    m_inflate.avail_in = input != nullptr ? length : 0;
    size_t produced = 0;
    for (;;) {
        if (produced == output.size()) {
            // Geometric growth up to one byte beyond the cap, which tells a capped output.
            const size_t wanted =
                std::min(std::max<size_t>(output.size() * 2, kPackPass), limit + 1);
            // With a cap of 5000, the buffer grows to 2048, then 4096, then 5001 bytes.
            output.resize(wanted);
        }
        // The window is limited because avail_out is a uInt.
        const size_t window = std::min<size_t>(output.size() - produced, UINT_MAX);
        m_inflate.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        m_inflate.avail_out = static_cast<uInt>(window);
        const int ret = inflate(&m_inflate, Z_NO_FLUSH);
        logResult("Inflate", ret);
        produced += window - m_inflate.avail_out;
        // Reaching limit + 1 bytes shows the content is larger than the cap; the extra byte is
        // dropped.
        if (produced > limit) {
            produced = limit;
            logger().warningExt("zlib stream content: inflated output cut at %zu bytes", limit);
            break;
        }
        // The loop stops on any status other than Z_OK, or when all input is used while output
        // room remains, which means zlib has nothing more to give.
        if (ret != Z_OK || (m_inflate.avail_in == 0 && m_inflate.avail_out > 0))
            break;
    }
    // Trims the unused tail of the last buffer.
    output.resize(produced);
    return true;
}

// ---- "gzipstream" ----

void CMimeCodeGZipStream::SetInput(const char* input, int length, bool encoding)
{
    m_bResult = false;
    CMimeCodeBase::SetInput(input, length, encoding);
    // SetInput has already made the length zero or positive, so the unsigned cast keeps its value.
    const unsigned int count = static_cast<unsigned int>(m_nInputLength);
    if (encoding)
        m_bResult = m_stream.Pack(m_pInput, count, m_vecOutput);
    else
        m_bResult = m_stream.Unpack(m_pInput, count, m_vecOutput, InflateLimit());
}

int CMimeCodeGZipStream::Encode(unsigned char* output, int room) const
{
    return CopyOut(m_vecOutput.data(), m_vecOutput.size(), output, room);
}

int CMimeCodeGZipStream::Decode(unsigned char* output, int room)
{
    return CopyOut(m_vecOutput.data(), m_vecOutput.size(), output, room);
}

// ---- "x-gzip64" ----

void CMimeCodeGZipStream64::SetInput(const char* input, int length, bool encoding)
{
    m_bResult = false;
    CMimeCodeBase::SetInput(input, length, encoding);
    m_vecOutput.clear();
    CZLibStream zlib;  // fresh, so the text always starts with a zlib header
    zlib.Init();
    CMimeCodeBase64 base64;
    if (encoding) {
        std::vector<char> packed;
        zlib.Pack(m_pInput, static_cast<unsigned int>(m_nInputLength), packed);
        base64.AddLineBreak(false);
        // The compressed size is clamped to int for the base64 step.
        base64.SetInput(packed.data(), ClampSize(packed.size()), true);
        m_vecOutput.resize(static_cast<size_t>(base64.GetOutputLength()));
        const int textCount = base64.GetOutput(reinterpret_cast<unsigned char*>(m_vecOutput.data()),
                                               ClampSize(m_vecOutput.size()));
        m_vecOutput.resize(static_cast<size_t>(std::max(textCount, 0)));
        m_bResult = textCount >= 0;
        return;
    }
    base64.SetInput(m_pInput, m_nInputLength, false);
    // The base64 text is decoded first into a buffer sized by the base64 decode estimate.
    std::vector<char> packed(static_cast<size_t>(base64.GetOutputLength()));
    const int packedCount =
        base64.GetOutput(reinterpret_cast<unsigned char*>(packed.data()), ClampSize(packed.size()));
    // A negative count is treated as no packed bytes.
    zlib.Unpack(packed.data(), static_cast<unsigned int>(std::max(packedCount, 0)), m_vecOutput,
                InflateLimit());
    m_bResult = packedCount >= 0;
}

int CMimeCodeGZipStream64::Encode(unsigned char* output, int room) const
{
    // SetInput's failure flag turns into -1; otherwise the stored text is copied.
    return m_bResult ? CopyOut(m_vecOutput.data(), m_vecOutput.size(), output, room) : -1;
}

int CMimeCodeGZipStream64::Decode(unsigned char* output, int room)
{
    return m_bResult ? CopyOut(m_vecOutput.data(), m_vecOutput.size(), output, room) : -1;
}
