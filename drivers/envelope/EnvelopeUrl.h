// The request or status line in front of a message given to "decode_message".
#pragma once

#include <string>

struct MessageStartLine {
    std::string uri;
    std::string method;
    std::string version;
    // Bytes of the first line with its CR LF; 0 when it is no request or status line, -1 when
    // the data holds no CR LF at all.
    long long offset = -1;
};

// A request line of GET, POST, OPTIONS, HEAD, PUT, DELETE or TRACE (case-sensitive), or a
// status line ("HTTP/..."; its method is "Response", its version the first eight bytes).
MessageStartLine decodeUrl(const char* data, unsigned long long size);

// "%XY" (hexadecimal, either case) becomes the byte; "+" stays. A broken escape ends the text
// there, and a "%" as the very last byte empties it.
std::string decodeUri(const std::string& text);
