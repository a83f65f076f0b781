// A gzip file held in memory, inflated in one go when the reader is built.
//
// Members (RFC 1952) are read one after another, each checked against its CRC-32; input that
// does not begin with the gzip magic, and bytes after the last member that do not, are passed
// through unchanged. Output grows geometrically from an inline area of N bytes and stops at a
// cap: a larger output ends decoding with OUTPUT_LIMIT, keeping the first `cap` bytes.
// Whatever was inflated before damage stays in the output; err() tells what stopped decoding.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

template <size_t N>
class CGZIP2AT {
public:
    enum Status {
        IN_PROGRESS = 0,             // also: non-gzip bytes were passed through
        STREAM_END = 1,              // the input was used up after the last member
        DATA_ERROR = Z_DATA_ERROR,   // -3: bad header, bad checksum, cut trailer, bad data
        MEMORY_ERROR = Z_MEM_ERROR,  // -4
        CUT_SHORT = Z_BUF_ERROR,     // -5: the input ended inside deflate data
        OUTPUT_LIMIT = -8            // the output reached the cap
    };

    CGZIP2AT(const unsigned char* data, size_t length, size_t cap)
        : m_input(data), m_inputLength(data != nullptr ? length : 0),
          m_limit(std::min(cap, SIZE_MAX / 2))
    {
        m_inline[0] = 0;
        if (data != nullptr)
            decode();
    }
    ~CGZIP2AT()
    {
        if (m_output != m_inline)
            std::free(m_output);
    }
    CGZIP2AT(const CGZIP2AT&) = delete;
    CGZIP2AT& operator=(const CGZIP2AT&) = delete;

    int err() const { return m_status; }
    // The decoded bytes, followed by one zero byte; null when there was no input.
    const unsigned char* data() const { return m_output; }
    size_t size() const { return m_outputLength; }

private:
    // Largest piece of input handed to zlib at once (its counters are 32-bit).
    static constexpr size_t kMaxFeed = size_t(1) << 30;

    void decode()
    {
        m_output = m_inline;
        std::memset(&m_stream, 0, sizeof(m_stream));
        const int init = inflateInit2(&m_stream, -MAX_WBITS);
        if (init != Z_OK) {
            m_status = init;
            return;
        }
        checkHeader();
        while (m_status == IN_PROGRESS) {
            if (m_passThrough) {
                append(m_input + m_position, m_inputLength - m_position);
                m_position = m_inputLength;
                break;
            }
            inflateMember();
        }
        inflateEnd(&m_stream);
        m_output[m_outputLength] = 0;
    }

    int getByte()
    {
        if (m_position >= m_inputLength) {
            m_endReached = true;
            return -1;
        }
        return m_input[m_position++];
    }

    // RFC 1952 member header. A missing magic rewinds to where the header would start and
    // passes the rest through (or ends the stream when nothing is left).
    void checkHeader()
    {
        const size_t start = m_position;
        m_endReached = false;
        if (getByte() != 0x1f || getByte() != 0x8b) {
            m_position = start;
            m_passThrough = m_position < m_inputLength;
            m_status = m_passThrough ? IN_PROGRESS : STREAM_END;
            return;
        }
        const int method = getByte();
        const int flags = getByte();
        if (method != Z_DEFLATED || flags < 0 || (flags & 0xE0) != 0) {
            m_status = DATA_ERROR;
            return;
        }
        skip(6);  // modification time, extra flags, OS
        if (flags & 0x04) {
            const int low = getByte();
            const int high = getByte();
            if (low >= 0 && high >= 0)
                skip(static_cast<size_t>(low | (high << 8)));
        }
        if (flags & 0x08)
            skipZeroEnded();
        if (flags & 0x10)
            skipZeroEnded();
        if (flags & 0x02)
            skip(2);
        m_status = m_endReached ? DATA_ERROR : IN_PROGRESS;
    }

    void skip(size_t count)
    {
        if (m_inputLength - m_position < count) {
            m_position = m_inputLength;
            m_endReached = true;
            return;
        }
        m_position += count;
    }

    void skipZeroEnded()
    {
        int c;
        do {
            c = getByte();
        } while (c > 0);
    }

    // Four bytes, least significant first; -1 when the input ends first.
    int64_t getLong()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = getByte();
            if (c < 0)
                return -1;
            value |= uint32_t(c) << (8 * i);
        }
        return value;
    }

    void inflateMember()
    {
        for (;;) {
            if (m_stream.avail_in == 0 && m_position < m_inputLength) {
                const size_t feed = std::min(m_inputLength - m_position, kMaxFeed);
                m_stream.next_in = const_cast<unsigned char*>(m_input + m_position);
                m_stream.avail_in = static_cast<uInt>(feed);
                m_position += feed;
            }
            if (!reserveOutput())
                return;
            const size_t window =
                std::min(m_capacity - m_outputLength, m_limit + 1 - m_outputLength);
            m_stream.next_out = m_output + m_outputLength;
            m_stream.avail_out = static_cast<uInt>(std::min(window, kMaxFeed));
            const uInt offered = m_stream.avail_out;
            const int ret = inflate(&m_stream, Z_NO_FLUSH);
            m_outputLength += offered - m_stream.avail_out;
            if (m_outputLength > m_limit) {
                m_outputLength = m_limit;
                m_status = OUTPUT_LIMIT;
                return;
            }
            if (ret == Z_STREAM_END) {
                // Unread input goes back to the position for the trailer.
                m_position -= m_stream.avail_in;
                m_stream.avail_in = 0;
                finishMember();
                return;
            }
            if (ret != Z_OK && ret != Z_BUF_ERROR) {
                m_status = ret;
                return;
            }
            if (m_stream.avail_out == 0)
                continue;  // the area is full: grow it
            if (m_stream.avail_in == 0 && m_position >= m_inputLength) {
                m_status = CUT_SHORT;
                return;
            }
            if (ret == Z_BUF_ERROR) {
                // No progress with both input and room left: never spin on it.
                m_status = ret;
                return;
            }
        }
    }

    // Trailer of the member that just ended, then the header of the next one.
    void finishMember()
    {
        m_crc = crc32_z(m_crc, m_output + m_crcFrom, m_outputLength - m_crcFrom);
        m_crcFrom = m_outputLength;
        m_endReached = false;
        const int64_t stored = getLong();
        if (stored < 0 || uint32_t(stored) != m_crc) {
            m_status = DATA_ERROR;
            return;
        }
        if (getLong() < 0) {  // the length: read, not compared
            m_status = DATA_ERROR;
            return;
        }
        checkHeader();
        if (m_status == IN_PROGRESS && !m_passThrough) {
            inflateReset(&m_stream);
            m_crc = crc32(0L, Z_NULL, 0);
        }
    }

    // Room for more output: doubles the area up to the cap (plus one byte that detects
    // output beyond it). False when memory ran out.
    bool reserveOutput()
    {
        if (m_outputLength < m_capacity)
            return true;
        const size_t ceiling = m_limit + 1;
        size_t wanted = std::max(m_capacity * 2, m_outputLength + 1);
        wanted = std::min(wanted, ceiling);
        return grow(wanted);
    }

    bool grow(size_t wanted)
    {
        if (wanted <= m_capacity)
            return true;
        unsigned char* block;
        if (m_output == m_inline) {
            block = static_cast<unsigned char*>(std::malloc(wanted + 1));
            if (block != nullptr)
                std::memcpy(block, m_inline, m_outputLength);
        } else {
            block = static_cast<unsigned char*>(std::realloc(m_output, wanted + 1));
        }
        if (block == nullptr) {
            m_status = MEMORY_ERROR;
            return false;
        }
        m_output = block;
        m_capacity = wanted;
        return true;
    }

    // Pass-through bytes, cut at the cap.
    void append(const unsigned char* bytes, size_t count)
    {
        size_t take = count;
        if (m_limit - m_outputLength < count) {
            take = m_limit - m_outputLength;
            m_status = OUTPUT_LIMIT;
        }
        if (m_outputLength + take > m_capacity &&
            !grow(std::max(m_capacity * 2, m_outputLength + take)))
            return;
        std::memcpy(m_output + m_outputLength, bytes, take);
        m_outputLength += take;
    }

    unsigned char m_inline[N + 1];
    size_t m_capacity = N;
    z_stream m_stream;
    int m_status = IN_PROGRESS;
    uint32_t m_crc = 0;
    size_t m_crcFrom = 0;
    bool m_endReached = false;
    bool m_passThrough = false;
    const unsigned char* m_input;
    size_t m_inputLength;
    size_t m_position = 0;
    size_t m_limit;
    size_t m_outputLength = 0;
    unsigned char* m_output = nullptr;
};
