/*
 * Turns the first line of an HTTP or ICAP request, or of an HTTP, ICAP or ICY response, into a
 * MimeRequest or MimeResponse. decodeRequest and decodeResponse build a ParseContext that says
 * which kind is expected and pass it as the callback argument. parseFirstLine measures the line
 * with packet_get_length in PACKET_HTTP mode, then packet_parse_http hands its pieces to the
 * callbacks in kCallbacks, which fill in the result. A callback that gets the other kind of line
 * returns -1, the parse fails, and a PortException "error" is thrown.
 */
#include "drivers/envelope/EnvelopeErlHelper.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "Common/ErlUtils.h"
#include "Common/log/Logger.h"
#include "drivers/envelope/EnvelopeErl.h"
#include "drivers/envelope/EnvelopeText.h"

using Utils::logger;

namespace {

// Only the pointer matching expectRequest is set (request when true, response when false); each
// start-line callback checks expectRequest before it dereferences its pointer.
struct ParseContext {
    bool expectRequest;
    MimeRequest* request;
    MimeResponse* response;
    EnvelopeErlHelper* helper;
};

// The IANA HTTP method registry (WebDAV methods included) and the ICAP methods.
bool isRegisteredMethod(const std::string& method)
{
    // clang-format off
    static const std::set<std::string> registered = {
        "ACL", "BASELINE-CONTROL", "BIND", "CHECKIN", "CHECKOUT", "CONNECT", "COPY", "DELETE",
        "GET", "HEAD", "LABEL", "LINK", "LOCK", "MERGE", "MKACTIVITY", "MKCALENDAR", "MKCOL",
        "MKREDIRECTREF", "MKWORKSPACE", "MOVE", "OPTIONS", "ORDERPATCH", "PATCH", "POST", "PRI",
        "PROPFIND", "PROPPATCH", "PUT", "QUERY", "REBIND", "REPORT", "SEARCH", "TRACE", "UNBIND",
        "UNCHECKOUT", "UNLINK", "UNLOCK", "UPDATE", "UPDATEREDIRECTREF", "VERSION-CONTROL",
        "REQMOD", "RESPMOD"};
    // clang-format on
    return registered.count(method) != 0;
}

// A null pointer or a non-positive length gives the empty string, so absent URI parts and empty
// reason phrases become "".
std::string text(const char* p, int n)
{
    return p && n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

MimeRequest::Target targetTerm(const PacketHttpURI& uri)
{
    struct Absolute {
        const char* scheme;
        int defaultPort;
    };
    static const Absolute absolute[] = {{"http", 80}, {"icap", 1344}, {"ftp", 21}, {"https", 443}};
    MimeRequest::Target target;
    switch (uri.type) {
    case URI_STAR:
        target.get<0>() = "star";
        break;
    case URI_STRING:
        target.get<0>() = "string";
        target.get<2>() = text(uri.s1_ptr, uri.s1_len);
        break;
    case URI_ABS_PATH:
        target.get<0>() = "abs_path";
        target.get<2>() = text(uri.s1_ptr, uri.s1_len);
        break;
    case URI_SCHEME:
        target.get<0>() = "scheme";
        target.get<2>() = text(uri.s1_ptr, uri.s1_len);
        target.get<4>() = text(uri.s2_ptr, uri.s2_len);
        break;
    default: {
        // Maps URI_HTTP..URI_HTTPS (4..7) to indices 0..3, so the order of absolute[] must follow
        // the PacketUriKind order.
        const Absolute& kind = absolute[uri.type - URI_HTTP];
        target.get<0>() = "absoluteURI";
        target.get<1>() = atom_string(kind.scheme);
        target.get<2>() = text(uri.s1_ptr, uri.s1_len);
        // Port 0 means the URI named no port, so the scheme's default port is used instead; for
        // example icap without a port gets 1344.
        target.get<3>() = uri.port != 0 ? uri.port : kind.defaultPort;
        target.get<4>() = text(uri.s2_ptr, uri.s2_len);
    }
    }
    return target;
}

// Returning -1 when a request was expected makes packet_parse_http fail, so decodeRequest rejects
// status lines.
int HttpResponseMessage(void* arg, const char* protocol, int major, int minor, int status,
                        const char* reason, int reasonLen)
{
    ParseContext* context = static_cast<ParseContext*>(arg);
    if (context->expectRequest)
        return -1;
    MimeResponse& response = *context->response;
    // Any protocol other than "icap" or "icy", including a null one, counts as HTTP.
    if (protocol != nullptr && std::strcmp(protocol, "icap") == 0)
        response.kind = "icap_response";
    else if (protocol != nullptr && std::strcmp(protocol, "icy") == 0)
        response.kind = "icy_response";
    else
        response.kind = "http_response";
    response.version = boost::make_tuple(major, minor);
    response.status = status;
    response.reason = text(reason, reasonLen);
    return 1;
}

int HttpRequestMessage(void* arg, const char* protocol, const http_atom*, const char* methodText,
                       int methodLen, const PacketHttpURI* uri, int major, int minor)
{
    ParseContext* context = static_cast<ParseContext*>(arg);
    // Rejects the line when a response was expected or when the method is longer than
    // kMaxMethodLength.
    if (!context->expectRequest || methodLen > kMaxMethodLength)
        return -1;
    MimeRequest& request = *context->request;
    request.kind = (protocol != nullptr && std::strcmp(protocol, "icap") == 0) ? "icap_request"
                                                                               : "http_request";
    std::string method = text(methodText, methodLen);
    // Exactly one of methodAtom and methodText gets set. The lookup is case-sensitive: "GET"
    // becomes an atom, while "get" or "FOO" stays a string.
    if (isRegisteredMethod(method))
        request.methodAtom = atom_string(method);
    else
        request.methodText = method;
    request.target = targetTerm(*uri);
    request.version = boost::make_tuple(major, minor);
    return 1;
}

// Headers, end of headers and TLS records are accepted and ignored, since only the start line
// feeds the result; returning 1 lets the parse succeed.
int HttpEohMessage(void*) { return 1; }
int HttpHeaderMessage(void*, const http_atom*, const char*, int, const char*, int) { return 1; }
int HttpErrorMessage(void*, const char*, int)
{
    logger().debugExt("Http Error");
    return 1;
}
int SslTls(void*, unsigned, unsigned, unsigned, const char*, int, const char*, int) { return 1; }

// Aggregate initialisation is positional, so this order must match the field order of
// PacketCallbacks.
const PacketCallbacks kCallbacks = {HttpResponseMessage, HttpRequestMessage, HttpEohMessage,
                                    HttpHeaderMessage,   HttpErrorMessage,   SslTls};

// The first line's length with its LF. Nothing is logged: the text comes from traffic.
int parseFirstLine(const std::string& text, ParseContext& context, const char* failure)
{
    // State 0 selects start-line mode, where the line ends at the first LF and no folding is
    // applied.
    int state = 0;
    // packet_get_length takes an unsigned count, so the size is capped at UINT_MAX; it is capped
    // again at INT_MAX inside.
    unsigned available = static_cast<unsigned>(std::min<size_t>(text.size(), UINT_MAX));
    int length = packet_get_length(PACKET_HTTP, text.data(), available, 0, 0, &state);
    // With no maxLength or truncLength, a missing LF can only mean that more bytes are needed.
    if (length == 0)
        throw PortException("incomplete", "Incomplete data");
    if (length < 0 || packet_parse_http(text.data(), length, &state, &kCallbacks, &context) < 0)
        throw PortException("error", envelope::formatted(failure, text));
    return length;
}

}  // namespace

// Writes kind, methodAtom, methodText, target and version in this order, one element each, between
// the tuple opened by InPlace and tuple.close().
void addparam(CIPCParams& out, const MimeRequest& request)
{
    CIPCParams::InPlace tuple(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, request.kind);
    addparam(out, request.methodAtom);
    addparam(out, request.methodText);
    addparam(out, request.target);
    addparam(out, request.version);
    tuple.close();
}

void addparam(CIPCParams& out, const MimeResponse& response)
{
    CIPCParams::InPlace tuple(out, E_IPC_SMALL_TUPLE_EXT);
    addparam(out, response.kind);
    addparam(out, response.version);
    addparam(out, response.status);
    addparam(out, response.reason);
    tuple.close();
}

// The returned length includes the line's CRLF, so the caller can skip it; for example "GET /
// HTTP/1.1\r\nHost: h" gives 16.
boost::tuple<MimeRequest, int> EnvelopeErlHelper::decodeRequest(const std::string& text)
{
    MimeRequest request;
    ParseContext context{true, &request, nullptr, this};
    int length = parseFirstLine(text, context, "Can't parse request: ");
    return boost::make_tuple(request, length);
}

// For example "HTTP/1.1 200 OK\r\n" gives kind http_response, {1,1}, 200, "OK" and length 17.
boost::tuple<MimeResponse, int> EnvelopeErlHelper::decodeResponse(const std::string& text)
{
    MimeResponse response;
    ParseContext context{false, nullptr, &response, this};
    int length = parseFirstLine(text, context, "Can't parse response ");
    return boost::make_tuple(response, length);
}
