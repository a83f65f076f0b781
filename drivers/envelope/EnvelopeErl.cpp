// HTTP/ICAP/ICY start lines and header lines, split into parts handed to callbacks.
// Every syntax error answers -1 before any callback runs.
#include "drivers/envelope/EnvelopeErl.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "mime/MimeUtils.h"

// The names use the form that parseHeaderLine builds before looking one up: upper case at the
// start and after each hyphen, lower case elsewhere. A name stored in any other spelling, such as
// "ETag", would never match. A name's position here becomes its atom's index.
const char* const http_hdr_strings[52] = {"Cache-Control",
                                          "Connection",
                                          "Date",
                                          "Pragma",
                                          "Transfer-Encoding",
                                          "Upgrade",
                                          "Via",
                                          "Accept",
                                          "Accept-Charset",
                                          "Accept-Encoding",
                                          "Accept-Language",
                                          "Authorization",
                                          "From",
                                          "Host",
                                          "If-Modified-Since",
                                          "If-Match",
                                          "If-None-Match",
                                          "If-Range",
                                          "If-Unmodified-Since",
                                          "Max-Forwards",
                                          "Proxy-Authorization",
                                          "Range",
                                          "Referer",
                                          "User-Agent",
                                          "Age",
                                          "Location",
                                          "Proxy-Authenticate",
                                          "Public",
                                          "Retry-After",
                                          "Server",
                                          "Vary",
                                          "Warning",
                                          "Www-Authenticate",
                                          "Allow",
                                          "Content-Base",
                                          "Content-Encoding",
                                          "Content-Language",
                                          "Content-Length",
                                          "Content-Location",
                                          "Content-Md5",
                                          "Content-Range",
                                          "Content-Type",
                                          "Etag",
                                          "Expires",
                                          "Last-Modified",
                                          "Accept-Ranges",
                                          "Set-Cookie",
                                          "Set-Cookie2",
                                          "X-Forwarded-For",
                                          "Cookie",
                                          "Keep-Alive",
                                          "Proxy-Connection"};

// Methods are hashed exactly as received, with no case folding. Only these upper-case spellings
// yield an atom, so "get" reaches the callback with a null entry.
const char* const http_meth_strings[7] = {"OPTIONS", "GET",    "HEAD", "POST",
                                          "PUT",     "DELETE", "TRACE"};

namespace {

// Bucket counts for the chained header and method hash tables; an atom sits in bucket h % size.
constexpr int kHdrBuckets = 53;
constexpr int kMethBuckets = 13;
// Header names up to this length are normalised and looked up. The longest name in
// http_hdr_strings has 19 characters, so a table name longer than 20 could never be found.
constexpr int kMaxNormalisedName = 20;

// These tables are filled once by http_init and only read afterwards. The parsers rely on
// packet_parser_init having run first.
http_atom http_hdr_table[52];
http_atom* http_hdr_hash[kHdrBuckets];
http_atom http_meth_table[7];
http_atom* http_meth_hash[kMethBuckets];
bool tspecial[128];

// Adds four bits per byte. Whenever the top nibble becomes nonzero, it is folded into bits 4 to 7
// and cleared, so h stays below 2^28. The parsers call this while scanning, and the result must
// equal hashName over the same bytes.
inline std::uint32_t hashStep(std::uint32_t h, unsigned char c)
{
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) {
        h ^= g >> 24;
        h ^= g;
    }
    return h;
}

std::uint32_t hashName(const char* s, int len)
{
    std::uint32_t h = 0;
    for (int i = 0; i < len; ++i)
        h = hashStep(h, static_cast<unsigned char>(s[i]));
    return h;
}

// Pushes each atom onto the front of its bucket's chain, so later names come first within a
// bucket. The bucket arrays must already be null, which http_init ensures.
void insertAll(const char* const* names, int count, http_atom* table, http_atom** hash, int size)
{
    for (int i = 0; i < count; ++i) {
        http_atom& a = table[i];
        a.name = names[i];
        a.len = static_cast<int>(std::strlen(names[i]));
        a.h = hashName(a.name, a.len);
        a.index = i;
        http_atom*& bucket = hash[a.h % size];
        a.next = bucket;
        bucket = &a;
    }
}

void http_init()
{
    // Every control byte and the space count as separators, along with the listed punctuation.
    // Bytes of 128 and above are excluded in isToken instead.
    for (int c = 0; c < 128; ++c)
        tspecial[c] = c <= 32;
    for (const char* s = "()<>@,;:\\\"/[]?={} \t"; *s; ++s)
        tspecial[static_cast<unsigned char>(*s)] = true;
    for (auto& b : http_hdr_hash)
        b = nullptr;
    for (auto& b : http_meth_hash)
        b = nullptr;
    insertAll(http_hdr_strings, 52, http_hdr_table, http_hdr_hash, kHdrBuckets);
    insertAll(http_meth_strings, 7, http_meth_table, http_meth_hash, kMethBuckets);
}

// The caller supplies a hash computed over exactly len bytes. Stored hash and length are compared
// before memcmp, so most mismatches cost no byte comparison. A name not in the table gives null.
const http_atom* http_hash_lookup(const char* name, int len, std::uint32_t h,
                                  http_atom* const* hash, int size)
{
    for (const http_atom* a = hash[h % size]; a != nullptr; a = a->next)
        if (a->h == h && a->len == len && std::memcmp(a->name, name, len) == 0)
            return a;
    return nullptr;
}

inline bool isToken(unsigned char c) { return c > 32 && c < 128 && !tspecial[c]; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one line; numbers saturate at INT_MAX instead of overflowing.
struct Line {
    const char* p;
    const char* end;

    bool atEnd() const { return p >= end; }
    int left() const { return static_cast<int>(end - p); }
    bool startsWith(const char* s, int n) const { return left() >= n && std::memcmp(p, s, n) == 0; }
    // Returns how many blanks were skipped; callers treat zero as a missing separator.
    int skipBlanks()
    {
        const char* start = p;
        while (p < end && isBlank(*p))
            ++p;
        return static_cast<int>(p - start);
    }
    // "12a" stores 12, returns 2 and leaves p on 'a'. No digits stores 0 and returns 0. A longer
    // run is consumed in full, and its value is capped.
    int digits(int* value)
    {
        const char* start = p;
        long long v = 0;
        while (p < end && isDigit(*p)) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX)
                v = INT_MAX;
            ++p;
        }
        *value = static_cast<int>(v);
        return static_cast<int>(p - start);
    }
    // major "." minor, each at least one digit.
    bool version(int* major, int* minor)
    {
        // On failure p may already have moved, so callers give up with -1 rather than retry.
        if (digits(major) == 0 || atEnd() || *p != '.')
            return false;
        ++p;
        return digits(minor) > 0;
    }
};

bool startsWithNoCase(const char* s, int len, const char* prefix)
{
    // Only s is lowered, so prefix must already be lower case, as every scheme prefix below is.
    int n = static_cast<int>(std::strlen(prefix));
    if (len < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (mime::asciiLower(s[i]) != prefix[i])
            return false;
    return true;
}

// s starts after the scheme. "example.com:8080/a" gives host "example.com", port 8080 and path
// "/a". With no slash, the path points at a one-byte literal "/".
void http_parse_absoluteURI(PacketHttpURI* uri, const char* s, int len)
{
    const char* slash = static_cast<const char*>(std::memchr(s, '/', len));
    int hostPartLen = slash ? static_cast<int>(slash - s) : len;
    if (slash) {
        uri->s2_ptr = slash;
        uri->s2_len = len - hostPartLen;
    } else {
        uri->s2_ptr = "/";
        uri->s2_len = 1;
    }
    const char* colon = static_cast<const char*>(std::memchr(s, ':', hostPartLen));
    uri->s1_ptr = s;
    uri->s1_len = colon ? static_cast<int>(colon - s) : hostPartLen;
    uri->port = 0;
    if (colon) {
        Line port{colon + 1, s + hostPartLen};
        int value = 0;
        int n = port.digits(&value);
        // The port stays 0 unless the digits fill the whole span after the colon and are nonzero.
        // "host:" and "host:8x" both leave 0.
        if (n > 0 && port.atEnd() && value != 0)
            uri->port = value;
    }
}

void http_parse_uri(PacketHttpURI* uri, const char* s, int len)
{
    // "*" sets only the type; s1 and s2 are left as they were.
    if (len == 1 && s[0] == '*') {
        uri->type = URI_STAR;
        return;
    }
    // A single byte or a leading slash is treated as a path holding the whole target.
    if (len < 2 || s[0] == '/') {
        uri->type = URI_ABS_PATH;
        uri->s1_ptr = s;
        uri->s1_len = len;
        return;
    }
    static const struct {
        const char* prefix;
        int kind;
    } schemes[] = {
        {"http://", URI_HTTP}, {"icap://", URI_ICAP}, {"ftp://", URI_FTP}, {"https://", URI_HTTPS}};
    for (const auto& scheme : schemes) {
        if (startsWithNoCase(s, len, scheme.prefix)) {
            int n = static_cast<int>(std::strlen(scheme.prefix));
            uri->type = scheme.kind;
            http_parse_absoluteURI(uri, s + n, len - n);
            return;
        }
    }
    const char* colon = static_cast<const char*>(std::memchr(s, ':', len));
    uri->s1_ptr = s;
    // "mailto:x" gives s1 "mailto" and s2 "x" of length 1. A target with no colon is kept whole as
    // a string.
    if (colon) {
        uri->type = URI_SCHEME;
        uri->s1_len = static_cast<int>(colon - s);
        uri->s2_ptr = colon + 1;
        uri->s2_len = len - uri->s1_len - 1;
    } else {
        uri->type = URI_STRING;
        uri->s1_len = len;
    }
}

// "HTTP/x.y status reason", "ICAP/x.y ..." (protocol given) or "ICY status reason" (no version).
int parseStatusLine(Line line, const char* protocol, bool versioned, int* state,
                    const PacketCallbacks* cb, void* arg)
{
    int major = 0, minor = 0, status = 0;
    // Needs major.minor straight after the protocol. ICY lines carry no version and report 0.0.
    if (versioned && !line.version(&major, &minor))
        return -1;
    if (line.skipBlanks() == 0)
        return -1;
    // Status digits are optional. "HTTP/1.1 " gives status 0 and an empty reason, but "HTTP/1.1
    // OK" fails because the reason must follow a blank after the status.
    line.digits(&status);
    if (!line.atEnd() && line.skipBlanks() == 0)
        return -1;
    *state = 1;
    // The reason runs to the end of the line, trailing blanks included. The state was set to 1
    // first, so the next line is read as a header.
    return cb->http_response(arg, protocol, major, minor, status, line.p, line.left());
}

int parseRequestLine(Line line, int* state, const PacketCallbacks* cb, void* arg)
{
    const char* method = line.p;
    std::uint32_t h = 0;
    // The method is hashed while it is scanned, so the lookup needs no second pass over it.
    while (!line.atEnd() && isToken(static_cast<unsigned char>(*line.p)))
        h = hashStep(h, *line.p++);
    int methodLen = static_cast<int>(line.p - method);
    if (methodLen == 0 || line.skipBlanks() == 0)
        return -1;
    // An unknown method gives a null entry, but the raw method bytes still reach the callback.
    const http_atom* entry = http_hash_lookup(method, methodLen, h, http_meth_hash, kMethBuckets);
    const char* target = line.p;
    while (!line.atEnd() && !isBlank(*line.p))
        ++line.p;
    int targetLen = static_cast<int>(line.p - target);
    if (targetLen == 0)
        return -1;
    line.skipBlanks();
    PacketHttpURI uri;
    // A target with nothing after it is a version-less request. It is reported with no protocol
    // and version 0.9.
    if (line.atEnd()) {
        *state = 1;
        http_parse_uri(&uri, target, targetLen);
        return cb->http_request(arg, nullptr, entry, method, methodLen, &uri, 0, 9);
    }
    const char* protocol = nullptr;
    // At least 8 bytes must remain: the five-byte prefix plus room for "1.1". The prefix match is
    // case-sensitive.
    if (line.left() >= 8 && line.startsWith("HTTP/", 5))
        protocol = "http";
    else if (line.left() >= 8 && line.startsWith("ICAP/", 5))
        protocol = "icap";
    else
        return -1;
    line.p += 5;
    int major = 0, minor = 0;
    if (!line.version(&major, &minor))
        return -1;
    *state = 1;
    http_parse_uri(&uri, target, targetLen);
    return cb->http_request(arg, protocol, entry, method, methodLen, &uri, major, minor);
}

int parseHeaderLine(Line line, int* state, const PacketCallbacks* cb, void* arg)
{
    // An empty line ends the headers. State goes back to 0, so the next line is parsed as a start
    // line.
    if (line.atEnd()) {
        *state = 0;
        return cb->http_eoh(arg);
    }
    char normalised[kMaxNormalisedName];
    const char* name = line.p;
    std::uint32_t h = 0;
    bool upperNext = true;
    int nameLen = 0;
    while (!line.atEnd() && isToken(static_cast<unsigned char>(*line.p))) {
        char c = *line.p++;
        // Only the first 20 name bytes are normalised and hashed: upper case at the start and
        // after each hyphen, lower case elsewhere. "content-TYPE" becomes "Content-Type", which
        // matches the table spelling.
        if (nameLen < kMaxNormalisedName) {
            char n = upperNext ? mime::asciiUpper(c) : mime::asciiLower(c);
            normalised[nameLen] = n;
            h = hashStep(h, static_cast<unsigned char>(n));
            upperNext = c == '-';
        }
        ++nameLen;
    }
    // A line holding only a name, or a name running to the end of the line, has no colon and
    // fails.
    if (line.atEnd())
        return -1;
    // Blanks are allowed between the name and the colon, so "Host : x" is accepted. Any other byte
    // there fails at the colon check.
    line.skipBlanks();
    if (line.atEnd() || *line.p != ':')
        return -1;
    ++line.p;
    line.skipBlanks();
    if (nameLen <= kMaxNormalisedName) {
        const http_atom* entry =
            http_hash_lookup(normalised, nameLen, h, http_hdr_hash, kHdrBuckets);
        // The callback gets the normalised copy, not the raw name. The value runs from the first
        // non-blank after the colon to the end of the line.
        return cb->http_header(arg, entry, normalised, nameLen, line.p, line.left());
    }
    // A longer name skips normalisation and lookup, and reaches the callback as received, with a
    // null entry.
    return cb->http_header(arg, nullptr, name, nameLen, line.p, line.left());
}

}  // namespace

void packet_parser_init()
{
    static std::once_flag done;
    // call_once makes concurrent first callers wait until the tables are complete, and makes every
    // later call cost only the flag check.
    std::call_once(done, http_init);
}

int packet_parse_http(const char* data, int length, int* state, const PacketCallbacks* cb,
                      void* arg)
{
    // The tables are ensured on every call, so callers need not call packet_parser_init
    // themselves.
    packet_parser_init();
    if (data == nullptr || length < 0)
        return -1;
    int len = length;
    // If the second-to-last byte is a carriage return, the last two bytes are dropped; otherwise a
    // lone trailing newline is dropped. "GET / HTTP/1.0\r\n" of 16 bytes becomes 14.
    if (len >= 2 && data[len - 2] == '\r')
        len -= 2;
    else if (len >= 1 && data[len - 1] == '\n')
        len -= 1;
    Line line{data, data + len};
    // A nonzero state means the start line has been seen and this line is a header; *state must
    // point at valid storage.
    if (*state != 0)
        return parseHeaderLine(line, state, cb, arg);
    if (line.startsWith("HTTP/", 5)) {
        line.p += 5;
        return parseStatusLine(line, "http", true, state, cb, arg);
    }
    if (line.startsWith("ICAP/", 5)) {
        line.p += 5;
        return parseStatusLine(line, "icap", true, state, cb, arg);
    }
    if (line.startsWith("ICY", 3)) {
        line.p += 3;
        return parseStatusLine(line, "icy", false, state, cb, arg);
    }
    return parseRequestLine(line, state, cb, arg);
}

int packet_parse_ssl(const char* data, int length, const PacketCallbacks* cb, void* arg)
{
    if (data == nullptr || length < 5)
        return -1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data);
    // A first byte with its top bit set and a third byte of 1 select the other layout. The
    // callback receives a fixed type, bytes 3 and 4, and the data from byte 3. It also gets a
    // four-byte prefix: byte 1, then the remaining length as three big-endian bytes. For 50 bytes
    // the prefix is {b[1], 0, 0, 47}.
    if ((b[0] & 0x80) && b[2] == 1) {
        unsigned rest = static_cast<unsigned>(length - 3);
        char prefix[4] = {static_cast<char>(b[1]), static_cast<char>((rest >> 16) & 0xff),
                          static_cast<char>((rest >> 8) & 0xff), static_cast<char>(rest & 0xff)};
        return cb->ssl_tls(arg, 22, b[3], b[4], data + 3, length - 3, prefix, 4);
    }
    // Otherwise bytes 0, 1 and 2 go through as they are, and the data starts after the five-byte
    // header. Bytes 3 and 4 are not compared with length.
    return cb->ssl_tls(arg, b[0], b[1], b[2], data + 5, length - 5, nullptr, 0);
}

int packet_parse(int type, const char* data, int length, int* state, const PacketCallbacks* cb,
                 void* arg)
{
    switch (type) {
    case PACKET_HTTP:
    case PACKET_HTTP_HEADER:
    case PACKET_HTTP_2:
    case PACKET_HTTP_HEADER_2:
        // All four HTTP packet types share one line parser. A syntax error is reported through
        // http_error with the untrimmed input, and 1 is returned either way.
        if (packet_parse_http(data, length, state, cb, arg) < 0)
            cb->http_error(arg, data, length);
        return 1;
    case PACKET_SSL_TLS:
        // For TLS the callback's result is returned as is. An unknown type returns 0 without
        // calling any callback.
        return packet_parse_ssl(data, length, cb, arg);
    default:
        return 0;
    }
}
