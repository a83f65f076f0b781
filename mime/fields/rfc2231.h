// Splits a structured header value (Content-Type, Content-Disposition) into its main value and
// its parameters, keeping each parameter's raw text, the syntax it came in, and the character
// set named with it. Nothing is decoded here: the parameter objects decode by the recorded kind.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace rfc2231 {

struct ParameterData {
    std::string value;    // raw pieces appended in the order they stand
    int kind = 0;         // 0 no value yet, 1 token/quoted/encoded word, 3 extended (RFC 2231)
    std::string charset;  // the first character set named for the parameter
    char encoding = 0;    // 'b' or 'q' of an encoded word, 0 when none
};

typedef std::map<std::string, ParameterData> ParameterMap;
typedef std::pair<std::string, ParameterMap> ParsedField;

// True only when the whole text was consumed. On false a debug line is logged and whatever was
// recognised before the stop stays in `result`. A NUL byte is never part of a value, so text
// with an embedded NUL does not parse.
bool parseField(const char* text, ParsedField& result);
bool parseField(const char* text, std::size_t length, ParsedField& result);

}  // namespace rfc2231
