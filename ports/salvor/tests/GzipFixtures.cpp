/*
 * Builds gzip test inputs with zlib and scores salvage results. gzipMember joins the header, the
 * raw deflate data and the trailer that the functions above it make. craftedWorstCase, noise and
 * proseText give hostile, random and compressible bytes. CorrectByteCounter indexes the 32-byte
 * windows of an original once, then scores any number of recovered texts against them.
 */
#include "ports/salvor/tests/GzipFixtures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace salvor_fixtures {
namespace {

// Least significant byte first: 0x12345678 gives 78 56 34 12.
void putLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

}  // namespace

Bytes rawDeflate(const std::string& content, int level, std::size_t syncEvery)
{
    z_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    // Negative window bits give raw deflate data, with no zlib or gzip wrapper around it.
    if (deflateInit2(&strm, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // For example, 40000 bytes at syncEvery 16384 give pieces of 16384, 16384 and 7232 and a
    // flushes count of 3; without syncEvery the content is one piece.
    const std::size_t piece = syncEvery == 0 ? content.size() : syncEvery;
    const std::size_t flushes = syncEvery == 0 ? 0 : content.size() / syncEvery + 1;
    // deflateBound covers only a single finishing call, so each sync flush gets extra room and no
    // deflate call runs short of output space.
    Bytes out(deflateBound(&strm, content.size()) + 6 * flushes + 16);
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = static_cast<uInt>(out.size());
    std::size_t done = 0;
    int rc = Z_OK;
    // A sync flush follows every piece but the last, and Z_FINISH the last; empty content still
    // gets one finishing call and so a valid empty stream.
    do {
        const std::size_t n = std::min(piece, content.size() - done);
        strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + done));
        strm.avail_in = static_cast<uInt>(n);
        done += n;
        rc = deflate(&strm, done == content.size() ? Z_FINISH : Z_SYNC_FLUSH);
    } while (rc == Z_OK && done < content.size());
    // total_out is read before deflateEnd frees the stream, and the stream is freed before any
    // throw.
    out.resize(strm.total_out);
    deflateEnd(&strm);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

// Modification time and extra flags are zero; flags selects which optional fields the caller
// appends after these bytes.
Bytes gzipFixedHeader(unsigned char flags)
{
    return Bytes{'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, '\x03'};
}

Bytes gzipTrailer(const std::string& content)
{
    Bytes out;
    // A null buffer yields crc32's starting value; the size is stored modulo 2 to the 32.
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                            static_cast<uInt>(content.size()));
    putLe32(out, static_cast<std::uint32_t>(crc));
    putLe32(out, static_cast<std::uint32_t>(content.size()));
    return out;
}

Bytes gzipMember(const std::string& content, const Bytes& header, int level, std::size_t syncEvery)
{
    return concat(concat(header, rawDeflate(content, level, syncEvery)), gzipTrailer(content));
}

Bytes gzipMember(const std::string& content, int level)
{
    return gzipMember(content, gzipFixedHeader(0), level);
}

// For a size of at least 12 the result stays within size: the pattern is added only while a byte
// remains for the closing 0xff.
Bytes craftedWorstCase(std::size_t size)
{
    Bytes body = gzipFixedHeader(0);
    body.push_back('\xff');
    const char pattern[] = {'\x02', '\x08', '\x20', '\x80', '\x00'};
    while (body.size() + sizeof(pattern) < size) {
        body.insert(body.end(), pattern, pattern + sizeof(pattern));
    }
    body.push_back('\xff');
    return body;
}

std::string proseText(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {
        "the",     "licence",   "software",   "of",      "and",        "to",         "any",
        "copy",    "program",   "work",       "you",     "may",        "distribute", "modify",
        "under",   "terms",     "conditions", "this",    "that",       "is",         "or",
        "a",       "in",        "for",        "source",  "code",       "covered",    "with",
        "such",    "by",        "not",        "rights",  "notice",     "permission", "free",
        "without", "warranty",  "each",       "version", "derivative", "object",     "form",
        "party",   "patent",    "license,",   "Section", "provided",   "including",  "received",
        "shall",   "must",      "be",         "on",      "from",       "other",      "all",
        "an",      "as",        "your",       "it",      "are",        "these",      "those",
        "convey",  "propagate."};
    const std::size_t nWords = sizeof(kWords) / sizeof(kWords[0]);
    std::string text;
    text.reserve(size + 16);
    std::uint32_t state = seed;
    std::size_t lineLen = 0;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        const char* word = kWords[(state >> 8) % nWords];
        text += word;
        lineLen += std::strlen(word) + 1;
        // A newline replaces the space once a line passes 70 characters; the resize below trims
        // the last word so the text is exactly size bytes.
        if (lineLen > 70) {
            text += '\n';
            lineLen = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return text;
}

CorrectByteCounter::CorrectByteCounter(const std::string& original)
{
    // Keeps views into original, which must outlive the counter; an original shorter than 32 bytes
    // leaves the set empty, so every count is 0.
    const std::string_view orig(original);
    if (orig.size() < kWindow)
        return;
    m_windows.reserve(orig.size());
    for (std::size_t i = 0; i + kWindow <= orig.size(); ++i) {
        m_windows.insert(orig.substr(i, kWindow));
    }
}

std::size_t CorrectByteCounter::count(const std::string& recovered) const
{
    const std::string_view rec(recovered);
    std::size_t correct = 0;
    std::size_t coveredUpTo = 0;  // bytes before this index are already counted
    for (std::size_t i = 0; i + kWindow <= rec.size(); ++i) {
        if (m_windows.count(rec.substr(i, kWindow)) != 0) {
            // Overlapping matches count each byte once: matches at 0 and 1 add 32 and then 1,
            // giving 33.
            correct += i + kWindow - std::max(i, coveredUpTo);
            coveredUpTo = i + kWindow;
        }
    }
    return correct;
}

std::size_t countCorrectBytes(const std::string& original, const std::string& recovered)
{
    return CorrectByteCounter(original).count(recovered);
}

Bytes noise(std::size_t size, std::uint32_t seed)
{
    Bytes out(size);
    std::uint32_t state = seed;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return out;
}

Bytes concat(const Bytes& a, const Bytes& b)
{
    Bytes out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string asString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace salvor_fixtures
