/*
 * Tests the packet parser's C entry points, mostly through tables: packet_parse_http with
 * recording callbacks, packet_get_length across framings, and packet_parse_ssl and
 * packet_get_body. Every callback turns its arguments into one line of text, stores it in a
 * Recorder passed as the user argument, and returns 7. The tests expect that 7 back from the
 * parser, so a callback's result can be told apart from the parser's own negative failure. The
 * parse state is an int passed by pointer: 0 expects a start line and 1 header lines. A start line
 * moves it to 1, and the empty line that ends the header moves it back to 0.
 */
#include "drivers/envelope/EnvelopeErl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the parser handed to its callbacks, as text, so a table can say what it expects.
struct Recorder {
    // Only the last event is kept; each callback overwrites it, so every parse records at most one
    // event.
    std::string event;
};

std::string text(const char* p, int n) { return p ? std::string(p, n) : std::string("<none>"); }

int onResponse(void* arg, const char* proto, int major, int minor, int status, const char* reason,
               int reasonLen)
{
    // The reason is bracketed so that an empty reason still shows as "[]".
    static_cast<Recorder*>(arg)->event =
        "response " + std::string(proto) + " " + std::to_string(major) + "." +
        std::to_string(minor) + " " + std::to_string(status) + " [" + text(reason, reasonLen) + "]";
    return 7;
}

int onRequest(void* arg, const char* proto, const http_atom* method, const char* methodText,
              int methodLen, const PacketHttpURI* uri, int major, int minor)
{
    // proto is null for a start line without a version, and prints as "-". method is null for a
    // method the parser does not know, and prints as "#-"; otherwise its index is printed after
    // the method text.
    std::string e = "request " + std::string(proto ? proto : "-") + " " +
                    text(methodText, methodLen) +
                    (method ? "#" + std::to_string(method->index) : std::string("#-")) + " kind" +
                    std::to_string(uri->type);
    // What is printed follows the URI kind. A star URI prints no bracket. Kinds from URI_SCHEME up
    // also print the second part, and kinds from URI_HTTP up add the port. In the table, kind3
    // shows two brackets and no port, and kinds 4 to 7 show a port.
    if (uri->type != URI_STAR)
        e += " [" + text(uri->s1_ptr, uri->s1_len) + "]";
    if (uri->type >= URI_SCHEME)
        e += " [" + text(uri->s2_ptr, uri->s2_len) + "]";
    if (uri->type >= URI_HTTP)
        e += " port" + std::to_string(uri->port);
    e += " " + std::to_string(major) + "." + std::to_string(minor);
    static_cast<Recorder*>(arg)->event = e;
    return 7;
}

int onEoh(void* arg)
{
    static_cast<Recorder*>(arg)->event = "eoh";
    return 7;
}

int onHeader(void* arg, const http_atom* name, const char* nameText, int nameLen, const char* value,
             int valueLen)
{
    static_cast<Recorder*>(arg)->event =
        "header " + text(nameText, nameLen) +
        (name ? "#" + std::to_string(name->index) : std::string("#-")) + " [" +
        text(value, valueLen) + "]";
    return 7;
}

int onError(void* arg, const char*, int len)
{
    // Only the error length is recorded, not its bytes.
    static_cast<Recorder*>(arg)->event = "error " + std::to_string(len);
    return 7;
}

int onSsl(void* arg, unsigned type, unsigned major, unsigned minor, const char*, int len,
          const char* prefix, int prefixLen)
{
    // A null prefix prints as -1, which separates it from a prefix of length zero.
    static_cast<Recorder*>(arg)->event =
        "ssl " + std::to_string(type) + " " + std::to_string(major) + "." + std::to_string(minor) +
        " " + std::to_string(len) + " prefix" + std::to_string(prefix ? prefixLen : -1);
    return 7;
}

// The aggregate fills PacketCallbacks by position, so this order must match the order of its
// fields.
const PacketCallbacks kCallbacks = {onResponse, onRequest, onEoh, onHeader, onError, onSsl};

struct LineCase {
    int state;
    std::string line;
    std::string expected;  // recorded event, or "-1"
};

// The state is copied, so the caller's value is untouched unless stateAfter asks for the new one.
// A negative result gives "-1", plus the event if a callback ran before the failure.
std::string parse(int state, const std::string& line, int* stateAfter = nullptr)
{
    Recorder r;
    int s = state;
    int rc = packet_parse_http(line.data(), static_cast<int>(line.size()), &s, &kCallbacks, &r);
    if (stateAfter)
        *stateAfter = s;
    if (rc < 0)
        return r.event.empty() ? "-1" : "-1 after callback " + r.event;
    // Any result that is not negative must be the callback's 7, passed back unchanged.
    EXPECT_EQ(rc, 7) << line;
    return r.event;
}

class HttpLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(HttpLineTable, ParsesAsExpected)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(parse(c.state, c.line), c.expected) << "line: " << c.line;
}

// What the table shows: trailing bytes after the version ("HTTP/1.1x") are ignored, but a version
// missing its digits is refused. A line with no version reads as 0.9 with no proto. Unknown or
// lowercase methods get no index. An overlong status is held at 2147483647, and ICY carries no
// version, so it shows 0.0. A port that is not all digits gives 0. Known header names are
// recapitalised and indexed, while unknown names keep their case as typed.
INSTANTIATE_TEST_SUITE_P(
    StartAndHeaderLines, HttpLineTable,
    ::testing::Values(
        LineCase{0, "GET /index.html HTTP/1.1\r\n", "request http GET#1 kind2 [/index.html] 1.1"},
        LineCase{0, "GET / HTTP/1.1x\r\n", "request http GET#1 kind2 [/] 1.1"},
        LineCase{0, "GET / HTTP/\r\n", "-1"}, LineCase{0, "GET / HTTP/1\r\n", "-1"},
        LineCase{0, "GET / HTTP/.1\r\n", "-1"},
        LineCase{0, "GET /index.html\r\n", "request - GET#1 kind2 [/index.html] 0.9"},
        LineCase{0, "FOO /x HTTP/1.0\r\n", "request http FOO#- kind2 [/x] 1.0"},
        LineCase{0, "get /x HTTP/1.0\r\n", "request http get#- kind2 [/x] 1.0"},
        LineCase{0, "GET  \r\n", "-1"}, LineCase{0, "GET\r\n", "-1"},
        LineCase{0, "GET /x FTP/1.0\r\n", "-1"},
        LineCase{0,
                 "G\x7f"
                 "T /x HTTP/1.0\n",
                 "request http G\x7fT#- kind2 [/x] 1.0"},
        LineCase{0, "HTTP/1.1 200\r\n", "response http 1.1 200 []"},
        LineCase{0, "HTTP/1.1 OK\r\n", "-1"}, LineCase{0, "HTTP/1.1\r\n", "-1"},
        LineCase{0, "HTTP/1.1  404  Not Found\r\n", "response http 1.1 404 [Not Found]"},
        LineCase{0, "HTTP/1.1 99999999999999 x\r\n", "response http 1.1 2147483647 [x]"},
        LineCase{0, "ICY 200 OK\r\n", "response icy 0.0 200 [OK]"},
        LineCase{0, "ICY200 OK\r\n", "-1"},
        LineCase{0, "ICAP/1.0 200 OK\r\n", "response icap 1.0 200 [OK]"},
        LineCase{0, "REQMOD icap://svc.example/svc ICAP/1.0\r\n",
                 "request icap REQMOD#- kind5 [svc.example] [/svc] port0 1.0"},
        LineCase{0, "GET HTTP://Host.example:8080/a?b HTTP/1.1\r\n",
                 "request http GET#1 kind4 [Host.example] [/a?b] port8080 1.1"},
        LineCase{0, "GET http://h:0/a HTTP/1.1\r\n", "request http GET#1 kind4 [h] [/a] port0 1.1"},
        LineCase{0, "GET http://h:80x/a HTTP/1.1\r\n",
                 "request http GET#1 kind4 [h] [/a] port0 1.1"},
        LineCase{0, "GET https://h HTTP/1.1\r\n", "request http GET#1 kind7 [h] [/] port0 1.1"},
        LineCase{0, "GET ftp://h/f HTTP/1.1\r\n", "request http GET#1 kind6 [h] [/f] port0 1.1"},
        LineCase{0, "GET mailto:x HTTP/1.1\r\n", "request http GET#1 kind3 [mailto] [x] 1.1"},
        LineCase{0, "GET index.html HTTP/1.1\r\n", "request http GET#1 kind1 [index.html] 1.1"},
        LineCase{0, "GET x HTTP/1.1\r\n", "request http GET#1 kind2 [x] 1.1"},
        LineCase{0, "OPTIONS * HTTP/1.0\r\n", "request http OPTIONS#0 kind0 1.0"},
        LineCase{1, "\r\n", "eoh"},
        LineCase{1, "content-TYPE:  text/html\r\n", "header Content-Type#41 [text/html]"},
        LineCase{1, "x-forwarded-for : 1.2.3.4\r\n", "header X-Forwarded-For#48 [1.2.3.4]"},
        LineCase{1, "Abcdefghij-Abcdefghi: v\r\n", "header Abcdefghij-Abcdefghi#- [v]"},
        LineCase{1, "abcdefghij-abcdefghij: v\r\n", "header abcdefghij-abcdefghij#- [v]"},
        LineCase{1, "NoColon value\r\n", "-1"}, LineCase{1, "Name\r\n", "-1"},
        LineCase{0, "\n", "-1"}, LineCase{0, "X", "-1"}));

TEST(HttpLineParser, StateFollowsStartLineAndEndOfHeader)
{
    int state = 0;
    parse(0, "GET / HTTP/1.1\r\n", &state);
    // The start line moves the state to header lines.
    EXPECT_EQ(state, 1);
    parse(1, "\r\n", &state);
    // The empty line ends the header and returns to start-line parsing.
    EXPECT_EQ(state, 0);
}

TEST(HttpLineParser, OneByteLineNeverReadsBeforeItsStart)
{
    // The buffer is exactly one byte long: an ASan build catches a read before it.
    std::vector<char> one(1, '\r');
    Recorder r;
    int state = 0;
    // A lone CR is not a line, so the parser fails without calling back.
    EXPECT_EQ(packet_parse_http(one.data(), 1, &state, &kCallbacks, &r), -1);
}

// Judging by the cases, a maxLength or truncLength of 0 sets no limit. state is the same in-out
// value that packet_parse_http uses.
struct LengthCase {
    int type;
    std::string data;
    unsigned maxLength;
    unsigned truncLength;
    int state;
    int expected;
};

class PacketLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PacketLengthTable, Measures)
{
    const LengthCase& c = GetParam();
    // Each case starts from its own copy of the state.
    int state = c.state;
    EXPECT_EQ(packet_get_length(c.type, c.data.data(), static_cast<unsigned>(c.data.size()),
                                c.maxLength, c.truncLength, &state),
              c.expected);
}

using namespace std::string_literals;

// Worked cases. "GET / HTTP/1.1\r\n" is 16 bytes, and a line that is not finished gives 0, meaning
// more bytes are needed. In state 1 a folded header counts its continuation: "A: b\r\n c\r\n"
// gives 10. A lone last header gives 0, because a continuation may still follow. PREFIX_1 with 3
// gives 1+3=4; with 5 it lacks a byte and gives 0, or -1 once maxLength is 4. PREFIX_2 with 2
// gives 2+2=4. PACKET_LINE cuts at truncLength 4 but fails at maxLength 4. An unknown type (15)
// gives -1.
INSTANTIATE_TEST_SUITE_P(
    Framings, PacketLengthTable,
    ::testing::Values(LengthCase{PACKET_HTTP, "GET / HTTP/1.1\r\nHost: x\r\n", 0, 0, 0, 16},
                      LengthCase{PACKET_HTTP, "GET / HTTP/1.1", 0, 0, 0, 0},
                      LengthCase{PACKET_HTTP, "\r\n", 0, 0, 0, 2},
                      LengthCase{PACKET_HTTP, "\n", 0, 0, 0, 1},
                      LengthCase{PACKET_HTTP, "GET / HTTP/1.1", 10, 0, 0, -1},
                      LengthCase{PACKET_HTTP, "GET / HTTP/1.1\r\n", 0, 5, 0, -1},
                      LengthCase{PACKET_HTTP, "A: b\r\n c\r\nD: e\r\n", 0, 0, 1, 10},
                      LengthCase{PACKET_HTTP, "A: b\r\nD: e\r\n", 0, 0, 1, 6},
                      LengthCase{PACKET_HTTP, "A: b\r\n", 0, 0, 1, 0},
                      LengthCase{PACKET_HTTP_HEADER, "A: b\r\n c", 0, 0, 0, 0},
                      LengthCase{PACKET_RAW, "abc", 0, 0, 0, 3},
                      LengthCase{PACKET_PREFIX_1,
                                 "\x03"
                                 "abcd",
                                 0, 0, 0, 4},
                      LengthCase{PACKET_PREFIX_1,
                                 "\x05"
                                 "abcd",
                                 0, 0, 0, 0},
                      LengthCase{PACKET_PREFIX_1,
                                 "\x05"
                                 "abcd",
                                 4, 0, 0, -1},
                      LengthCase{PACKET_PREFIX_2,
                                 "\x00\x02"
                                 "ab"s,
                                 0, 0, 0, 4},
                      LengthCase{PACKET_PREFIX_4,
                                 "\x7f\xff\xff\xff"
                                 "ab"s,
                                 0, 0, 0, -1},
                      LengthCase{PACKET_SUNRPC,
                                 "\x80\x00\x00\x01"
                                 "a"s,
                                 0, 0, 0, 5},
                      LengthCase{PACKET_ASN1_BER,
                                 "\x30\x03"
                                 "abc"s,
                                 0, 0, 0, 5},
                      LengthCase{PACKET_ASN1_BER,
                                 "\x30\x82\x00\x01"
                                 "a"s,
                                 0, 0, 0, 5},
                      LengthCase{PACKET_ASN1_BER, "\x30\x85\x00\x00\x00\x00\x01"s, 0, 0, 0, -1},
                      LengthCase{PACKET_ASN1_BER, "\x1f\x81"s, 0, 0, 0, 0},
                      LengthCase{PACKET_GIOP,
                                 "GIOP\x01\x00\x01\x00\x02\x00\x00\x00"
                                 "ab"s,
                                 0, 0, 0, 14},
                      LengthCase{PACKET_GIOP,
                                 "GIOX\x01\x00\x01\x00\x02\x00\x00\x00"
                                 "ab"s,
                                 0, 0, 0, -1},
                      LengthCase{PACKET_FCGI,
                                 "\x01\x01\x00\x01\x00\x01\x01\x00"
                                 "ab"s,
                                 0, 0, 0, 10},
                      LengthCase{PACKET_FCGI,
                                 "\x02\x01\x00\x01\x00\x01\x01\x00"
                                 "ab"s,
                                 0, 0, 0, -1},
                      LengthCase{PACKET_LINE, "abc\ndef", 0, 0, 0, 4},
                      LengthCase{PACKET_LINE, "abcdef", 0, 4, 0, 4},
                      LengthCase{PACKET_LINE, "abcdef", 4, 0, 0, -1},
                      LengthCase{PACKET_TPKT,
                                 "\x03\x00\x00\x06"
                                 "ab"s,
                                 0, 0, 0, 6},
                      LengthCase{PACKET_TPKT, "\x03\x00\x00\x02"s, 0, 0, 0, -1},
                      LengthCase{PACKET_SSL_TLS,
                                 "\x16\x03\x01\x00\x02"
                                 "ab"s,
                                 0, 0, 0, 7},
                      LengthCase{PACKET_SSL_TLS,
                                 "\x80\x05\x01\x03\x01"
                                 "ab"s,
                                 0, 0, 0, 7},
                      LengthCase{PACKET_SSL_TLS, "\x80\x02\x01\x03\x01"s, 0, 0, 0, -1},
                      LengthCase{15, "abc", 0, 0, 0, -1}));

TEST(SslRecord, SplitsRecordAndV2Hello)
{
    Recorder r;
    std::string v3 = "\x16\x03\x01\x00\x02"
                     "ab"s;
    packet_parse_ssl(v3.data(), static_cast<int>(v3.size()), &kCallbacks, &r);
    // The record header is 5 bytes and the length is 2, with no prefix.
    EXPECT_EQ(r.event, "ssl 22 3.1 2 prefix-1");
    std::string v2 = "\x80\x05\x01\x03\x01"
                     "ab"s;
    packet_parse_ssl(v2.data(), static_cast<int>(v2.size()), &kCallbacks, &r);
    // The two-byte form reports type 22 and version 3.1 too; its length 4 comes with a 4-byte
    // prefix.
    EXPECT_EQ(r.event, "ssl 22 3.1 4 prefix4");
    // Two bytes are too few for a record header, so the parse fails.
    EXPECT_EQ(packet_parse_ssl("\x16\x03", 2, &kCallbacks, &r), -1);
}

TEST(PacketBody, StripsLengthPrefixes)
{
    std::string data = "\x00\x02"
                       "ab"s;
    const char* p = data.data();
    int len = 4;
    // p and len are both in-out: they are moved past the two-byte length prefix to the body.
    packet_get_body(PACKET_PREFIX_2, &p, &len);
    EXPECT_EQ(std::string(p, len), "ab");
}

}  // namespace
