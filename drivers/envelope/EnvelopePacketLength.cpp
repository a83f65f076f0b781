// How long the next packet of a framing type is. Declared lengths come from the wire, so every
// sum is done in 64 bits and anything that would not fit the int result is an error.
#include "drivers/envelope/EnvelopeErl.h"

#include <climits>
#include <cstring>

namespace {

// The cast through unsigned char keeps bytes of 0x80 and above from being sign-extended.
inline unsigned byteAt(const char* p, unsigned i) { return static_cast<unsigned char>(p[i]); }
// Big-endian: bytes 01 02 give 258.
inline unsigned be16(const char* p, unsigned i) { return (byteAt(p, i) << 8) | byteAt(p, i + 1); }
inline std::uint32_t be32(const char* p, unsigned i)
{
    return (std::uint32_t(byteAt(p, i)) << 24) | (byteAt(p, i + 1) << 16) |
           (byteAt(p, i + 2) << 8) | byteAt(p, i + 3);
}
// Little-endian: bytes 01 00 00 00 give 1.
inline std::uint32_t le32(const char* p, unsigned i)
{
    return (std::uint32_t(byteAt(p, i + 3)) << 24) | (byteAt(p, i + 2) << 16) |
           (byteAt(p, i + 1) << 8) | byteAt(p, i);
}

// These match packet_get_length's contract of 0 for more bytes and -1 for an error.
constexpr long long kNeedMore = 0;
constexpr long long kError = -1;

// A fixed header followed by `payload` bytes: complete, incomplete or over a limit.
int framed(unsigned headerLen, unsigned long long payload, unsigned available, unsigned maxLength)
{
    // maxLength limits the payload, not the header: with headerLen 2, payload 300 and maxLength
    // 256 this is an error even when every byte has arrived.
    if (maxLength != 0 && payload > maxLength)
        return kError;
    // The sum is done in 64 bits, so headerLen 4 plus payload 0xFFFFFFFF is an error rather than a
    // wrapped small number.
    unsigned long long total = headerLen + payload;
    if (total > static_cast<unsigned long long>(INT_MAX))
        return kError;
    if (total > available)
        return kNeedMore;
    return static_cast<int>(total);
}

int berLength(const char* p, unsigned n, unsigned maxLength)
{
    if (n < 2)
        return kNeedMore;
    unsigned hlen = 1;
    // An identifier whose low five bits are all set uses the long tag form, and its tag bytes
    // continue while bit 7 is set.
    if ((byteAt(p, 0) & 0x1f) == 0x1f) {
        for (;;) {
            // Both the current tag byte and at least one byte after it, for the length octet, must
            // be present.
            if (n - hlen < 2)
                return kNeedMore;
            unsigned c = byteAt(p, hlen++);
            if ((c & 0x80) == 0)
                break;
        }
    }
    unsigned lenOctet = byteAt(p, hlen++);
    unsigned long long payload = lenOctet & 0x7f;
    // The long form's low seven bits count the length bytes that follow, at most 4. For example 30
    // 82 01 00 gives hlen 4, payload 256 and a total of 260; 0x80 gives count 0 and so payload 0.
    if (lenOctet & 0x80) {
        unsigned count = lenOctet & 0x7f;
        if (count > 4)
            return kError;
        if (n - hlen < count)
            return kNeedMore;
        payload = 0;
        for (unsigned i = 0; i < count; ++i)
            payload = (payload << 8) | byteAt(p, hlen++);
    }
    return framed(hlen, payload, n, maxLength);
}

// Without an LF, once truncLength bytes have arrived they are returned as a packet; with an LF, a
// longer line is cut to truncLength, so a 120-byte line with truncLength 80 gives 80.
int lineLength(const char* p, unsigned n, unsigned maxLength, unsigned truncLength)
{
    const void* lf = std::memchr(p, '\n', n);
    if (lf == nullptr) {
        if (maxLength != 0 && n > maxLength)
            return kError;
        if (truncLength != 0 && n >= truncLength)
            return static_cast<int>(truncLength);
        return kNeedMore;
    }
    unsigned long long len = static_cast<const char*>(lf) - p + 1;
    if (maxLength != 0 && len > maxLength)
        return kError;
    if (truncLength != 0 && len > truncLength)
        return static_cast<int>(truncLength);
    return static_cast<int>(len);
}

// No LF yet: an error once a limit is reached without one, else wait for more bytes.
int noLineEnd(unsigned n, unsigned limit)
{
    return (limit != 0 && n >= limit) ? kError : kNeedMore;
}

int httpLineLength(const char* p, unsigned n, unsigned maxLength, unsigned truncLength, int* state)
{
    // A bare LF or CRLF is the empty line that ends a header block, so it is returned at once.
    if ((n == 1 && p[0] == '\n') || (n == 2 && p[0] == '\r' && p[1] == '\n'))
        return static_cast<int>(n);
    // maxLength takes precedence over truncLength, and here either one only bounds the line and
    // raises an error; no line is cut.
    unsigned limit = maxLength != 0 ? maxLength : truncLength;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    if (lf == nullptr)
        return noLineEnd(n, limit);
    unsigned len = static_cast<unsigned>(lf - p) + 1;
    auto overLimit = [limit](unsigned l) { return limit != 0 && l > limit; };
    if (*state == 0)
        return overLimit(len) ? kError : static_cast<int>(len);
    // Inside a header a line folds onto the next one when that starts with a blank.
    for (;;) {
        // When the line ends exactly at the end of the data, whether the next line is a
        // continuation is unknown, so the code waits.
        if (len == n)
            return overLimit(len) ? kError : kNeedMore;
        // len > 2 keeps an empty CRLF line from being folded into what follows. For example "A:
        // b\r\n c\r\nD" gives 6 first, then folds to 10 and stops before 'D'.
        bool folded = (p[len] == ' ' || p[len] == '\t') && len > 2;
        if (!folded)
            return overLimit(len) ? kError : static_cast<int>(len);
        const char* next = static_cast<const char*>(std::memchr(p + len, '\n', n - len));
        if (next == nullptr)
            return noLineEnd(n, limit);
        len = static_cast<unsigned>(next - p) + 1;
    }
}

int sslLength(const char* p, unsigned n, unsigned maxLength)
{
    if (n < 5)
        return kNeedMore;
    // SSLv2 form: the high bit is set and the third byte is 1. The 15-bit length counts the bytes
    // after its 2-byte header, so 5 + (declared - 3) equals declared + 2.
    if ((byteAt(p, 0) & 0x80) && byteAt(p, 2) == 1) {
        unsigned declared = be16(p, 0) & 0x7fff;
        if (declared < 3)
            return kError;
        return framed(5, declared - 3, n, maxLength);
    }
    // TLS record: 5-byte header with a big-endian payload length at bytes 3-4, so 16 03 01 00 2a
    // gives 47.
    return framed(5, be16(p, 3), n, maxLength);
}

}  // namespace

int packet_get_length(int type, const char* p, unsigned n, unsigned maxLength, unsigned truncLength,
                      int* state)
{
    // The cap keeps the PACKET_RAW result, and every total compared against n, within int.
    if (n > static_cast<unsigned>(INT_MAX))
        n = INT_MAX;
    switch (type) {
    case PACKET_RAW:
        return static_cast<int>(n);
    case PACKET_PREFIX_1:
        return n < 1 ? 0 : framed(1, byteAt(p, 0), n, maxLength);
    case PACKET_PREFIX_2:
        return n < 2 ? 0 : framed(2, be16(p, 0), n, maxLength);
    case PACKET_PREFIX_4:
        return n < 4 ? 0 : framed(4, be32(p, 0), n, maxLength);
    case PACKET_ASN1_BER:
        return berLength(p, n, maxLength);
    case PACKET_SUNRPC:
        // The top bit is the record-mark flag, so it is masked off before being used as a length.
        return n < 4 ? 0 : framed(4, be32(p, 0) & 0x7fffffffu, n, maxLength);
    case PACKET_GIOP:
        if (n < 12)
            return 0;
        if (std::memcmp(p, "GIOP", 4) != 0)
            return kError;
        // Bit 0 of flags byte 6 selects the byte order of the message size at offset 8.
        return framed(12, (byteAt(p, 6) & 1) ? le32(p, 8) : be32(p, 8), n, maxLength);
    case PACKET_FCGI:
        if (n < 8)
            return 0;
        if (byteAt(p, 0) != 1)
            return kError;
        // Content length at bytes 4-5 plus the padding length at byte 6.
        return framed(8, be16(p, 4) + byteAt(p, 6), n, maxLength);
    case PACKET_LINE:
        return lineLength(p, n, maxLength, truncLength);
    case PACKET_TPKT: {
        if (n < 4)
            return 0;
        // The TPKT version byte must be 3, and the declared length includes the 4-byte header, so
        // it can be no less than 4.
        unsigned declared = be16(p, 2);
        if (byteAt(p, 0) != 3 || declared < 4)
            return kError;
        return framed(4, declared - 4, n, maxLength);
    }
    case PACKET_HTTP_HEADER:
    // Header types force folding mode, and the caller's state stays at 1 for later calls.
    case PACKET_HTTP_HEADER_2:
        *state = 1;
        return httpLineLength(p, n, maxLength, truncLength, state);
    case PACKET_HTTP:
    case PACKET_HTTP_2:
        return httpLineLength(p, n, maxLength, truncLength, state);
    case PACKET_SSL_TLS:
        return sslLength(p, n, maxLength);
    default:
        return kError;
    }
}

// Strips a length prefix from the front, or leaves the body empty when the length is shorter than
// the prefix. FCGI keeps its 8-byte header and drops only the trailing padding.
void packet_get_body(int type, const char** data, int* length)
{
    int skip = 0;
    switch (type) {
    case PACKET_PREFIX_1:
        skip = 1;
        break;
    case PACKET_PREFIX_2:
        skip = 2;
        break;
    case PACKET_PREFIX_4:
        skip = 4;
        break;
    case PACKET_FCGI:
        if (*length >= 8)
            *length -= static_cast<unsigned char>((*data)[6]);
        if (*length < 0)
            *length = 0;
        return;
    default:
        return;
    }
    if (*length < skip)
        skip = *length;
    *data += skip;
    *length -= skip;
}
