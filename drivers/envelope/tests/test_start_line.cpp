// The start line in front of a message for "decode_message", and request-target decoding.
#include "drivers/envelope/EnvelopeUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A '%' that is not followed by two hex digits is dropped together with the rest of the input
// ("a%2", "a%zz" and "a%2g" all give "a"). Hex digits count in either case ("%4a" and "%4A" both
// give "J"). A '+' stays a plus.
TEST(DecodeUri, EscapesAndBrokenEscapes)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"a%2", "a"},       {"a%", ""},     {"a%zz", "a"},
                          {"%41%42", "AB"},   {"a+b", "a+b"}, {"%4a%4A", "JJ"},
                          {"/a%20b", "/a b"}, {"a%2g", "a"},  {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(decodeUri(c.in), std::string(c.out)) << c.in;
    // "%00" decodes to a real NUL byte, so the expected string is built with an explicit length of
    // 2; a plain literal would stop at the NUL.
    EXPECT_EQ(decodeUri("%00x"), std::string("\0x", 2));
}

MessageStartLine startOf(const std::string& data) { return decodeUrl(data.data(), data.size()); }

TEST(DecodeUrl, RequestAndStatusLines)
{
    struct Case {
        const char* data;
        const char* method;
        const char* uri;
        const char* version;
        long long offset;
    };
    // The offset is the position just past the first CRLF: "GET /a%20b HTTP/1.1" is 19 bytes, plus
    // 2 gives 21. The version keeps everything after the space that ends the URI, so the second
    // space and "extra" stay in it. A status line reports the method "Response" and an empty URI.
    const Case cases[] = {
        {"GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/a b", "HTTP/1.1", 21},
        {"DELETE /x  HTTP/1.0 extra\r\n", "DELETE", "/x", " HTTP/1.0 extra", 27},
        {"POST /only\r\n", "POST", "/only", "", 12},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "Response", "", "HTTP/1.1", 17},
    };
    for (const Case& c : cases) {
        MessageStartLine s = startOf(c.data);
        EXPECT_EQ(s.method, c.method) << c.data;
        EXPECT_EQ(s.uri, c.uri) << c.data;
        EXPECT_EQ(s.version, c.version) << c.data;
        EXPECT_EQ(s.offset, c.offset) << c.data;
    }
}

TEST(DecodeUrl, OtherDataHasNoStartLine)
{
    // A CRLF is present but the line is no recognised start line: a lower-case or unlisted method,
    // a header line, or a bare CRLF. This gives offset 0, not -1.
    for (const char* other : {"get /x HTTP/1.1\r\n", "CONNECT h:443 HTTP/1.1\r\n",
                              "PATCH /x HTTP/1.1\r\n", "Subject: x\r\n\r\n", "\r\n"}) {
        MessageStartLine s = startOf(other);
        EXPECT_EQ(s.offset, 0) << other;
        EXPECT_EQ(s.method, "") << other;
    }
}

TEST(DecodeUrl, NoCrLfAnywhere)
{
    // Offset -1 means no CRLF was found: LF-only endings, a trailing lone CR, an empty buffer, or
    // a null pointer with size 0.
    EXPECT_EQ(startOf("GET / HTTP/1.1\n\n").offset, -1);
    EXPECT_EQ(startOf("abc\r").offset, -1);
    EXPECT_EQ(startOf("").offset, -1);
    EXPECT_EQ(decodeUrl(nullptr, 0).offset, -1);
    // A lone CR as the very last byte of an exactly sized buffer: nothing past it is read.
    std::vector<char> tail(3, '\r');
    EXPECT_EQ(decodeUrl(tail.data(), tail.size()).offset, -1);
}

}  // namespace
