#include "Common/codec/ipccompressed.h"

#include <climits>
#include <cstdint>

#include <zlib.h>

#include "Common/memory/ByteBuffers.h"

namespace ipc_compressed {

namespace {

const size_t kMaxInflateRatio = 1032;

// One zlib stream, ended whatever way the inflation ends.
class Inflater {
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly `size` bytes into `out` from `in`, the stream ending there.
    bool run(const unsigned char* in, size_t inLength, unsigned char* out, size_t size)
    {
        if (!m_ok)
            return false;
        m_stream.next_in = const_cast<unsigned char*>(in);
        m_stream.next_out = out;
        size_t inLeft = inLength;
        size_t outLeft = size;
        for (;;) {
            // zlib counts in 32 bits: it is fed in pieces.
            const uInt inChunk = static_cast<uInt>(inLeft < UINT_MAX ? inLeft : UINT_MAX);
            const uInt outChunk = static_cast<uInt>(outLeft < UINT_MAX ? outLeft : UINT_MAX);
            m_stream.avail_in = inChunk;
            m_stream.avail_out = outChunk;
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const size_t used = inChunk - m_stream.avail_in;
            const size_t made = outChunk - m_stream.avail_out;
            inLeft -= used;
            outLeft -= made;
            if (status == Z_STREAM_END)
                return outLeft == 0;
            // The input ends inside the stream, or the stream holds more than it stated.
            if ((status != Z_OK && status != Z_BUF_ERROR) || (used == 0 && made == 0))
                return false;
        }
    }

private:
    z_stream m_stream = {};
    bool m_ok = false;
};

}  // namespace

Inflated inflateTerm(const unsigned char* bytes, size_t length, size_t maxSize,
                     std::vector<unsigned char>& term)
{
    if (length < 5 || bytes[0] != kTag)
        return Inflated::malformed;
    const size_t size = (size_t(bytes[1]) << 24) | (size_t(bytes[2]) << 16) |
                        (size_t(bytes[3]) << 8) | size_t(bytes[4]);
    if (size > maxSize)
        return Inflated::too_large;
    if (size == 0)
        return Inflated::malformed;  // no term is empty
    // Deflate makes at most 1032 bytes of one: a few bytes that state a gigabyte are refused
    // before a gigabyte is set aside for them.
    if (size / kMaxInflateRatio > length - 5)
        return Inflated::malformed;
    term = Utils::ByteBuffers::take(size);
    term.resize(size);
    Inflater inflater;
    if (!inflater.run(bytes + 5, length - 5, term.data(), size)) {
        Utils::ByteBuffers::give(std::move(term));
        term.clear();
        return Inflated::malformed;
    }
    return Inflated::ok;
}

}  // namespace ipc_compressed
