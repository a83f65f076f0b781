// Stream packet framing and HTTP/ICAP start and header line parsing over caller-owned bytes.
// Nothing here allocates or copies: results are pointers into the caller's data plus lengths
// (the one exception is the normalised header name, which lives on the stack during its callback).
#pragma once

#include <cstdint>

enum PacketParseType {
    PACKET_RAW = 0,
    PACKET_PREFIX_1 = 1,
    PACKET_PREFIX_2 = 2,
    PACKET_PREFIX_4 = 3,
    PACKET_ASN1_BER = 4,
    PACKET_SUNRPC = 5,
    PACKET_GIOP = 6,
    PACKET_FCGI = 7,
    PACKET_LINE = 8,
    PACKET_TPKT = 9,
    PACKET_HTTP = 10,
    PACKET_HTTP_HEADER = 11,
    PACKET_SSL_TLS = 12,
    PACKET_HTTP_2 = 13,
    PACKET_HTTP_HEADER_2 = 14,
};

// One name of a parser hash table; tables are built once and only read afterwards.
struct http_atom {
    http_atom* next;
    std::uint32_t h;
    const char* name;
    int len;
    int index;
};

enum PacketUriKind {
    URI_STAR = 0,
    URI_STRING = 1,
    URI_ABS_PATH = 2,
    URI_SCHEME = 3,
    URI_HTTP = 4,
    URI_ICAP = 5,
    URI_FTP = 6,
    URI_HTTPS = 7,
};

struct PacketHttpURI {
    int type = URI_STAR;
    const char* s1_ptr = nullptr;
    int s1_len = 0;
    const char* s2_ptr = nullptr;
    int s2_len = 0;
    int port = 0;
};

typedef int (*HttpResponseCb)(void* arg, const char* protocol, int major, int minor, int status,
                              const char* reason, int reasonLen);
typedef int (*HttpRequestCb)(void* arg, const char* protocol, const http_atom* method,
                             const char* methodText, int methodLen, const PacketHttpURI* target,
                             int major, int minor);
typedef int (*HttpEohCb)(void* arg);
typedef int (*HttpHeaderCb)(void* arg, const http_atom* name, const char* nameText, int nameLen,
                            const char* value, int valueLen);
typedef int (*HttpErrorCb)(void* arg, const char* data, int len);
typedef int (*SslTlsCb)(void* arg, unsigned contentType, unsigned major, unsigned minor,
                        const char* data, int len, const char* prefix, int prefixLen);

struct PacketCallbacks {
    HttpResponseCb http_response;
    HttpRequestCb http_request;
    HttpEohCb http_eoh;
    HttpHeaderCb http_header;
    HttpErrorCb http_error;
    SslTlsCb ssl_tls;
};

// The 52 known header names and 7 known methods, in table order (index = position).
extern const char* const http_hdr_strings[52];
extern const char* const http_meth_strings[7];

void packet_parser_init();

// Total length of the next packet when it is complete in `available` bytes, 0 when more bytes are
// needed, -1 on error. maxLength 0 means no limit.
int packet_get_length(int type, const char* data, unsigned available, unsigned maxLength,
                      unsigned truncLength, int* state);

// Parses one measured HTTP/ICAP line; the callback's result, or -1 when the line does not parse.
int packet_parse_http(const char* data, int length, int* state, const PacketCallbacks* callbacks,
                      void* arg);

int packet_parse(int type, const char* data, int length, int* state,
                 const PacketCallbacks* callbacks, void* arg);
int packet_parse_ssl(const char* data, int length, const PacketCallbacks* callbacks, void* arg);
void packet_get_body(int type, const char** data, int* length);
