// Raw-text search helpers of the MIME parsers, and ASCII-only case folding.
//
// All searches are bounded: they read nothing outside the range they are given. Case folding
// maps only 'A'-'Z' (never the locale's rules, which would let a Turkish or other locale
// change how header names compare).
#pragma once

#include <string>

#include "Common/text/AsciiCase.h"

// The first `ch` in [text, end) that comes before the first NUL, CR or LF; null otherwise.
const char* LineFind(const char* text, const char* end, int ch);

// Karp-Rabin: index of the first occurrence of the pattern in the text, or -1. An empty
// pattern is found at index 0.
int KR(const char* pattern, int patternLength, const char* text, int textLength);

// The first occurrence of `pattern` in [begin, end), or null.
const char* FindString(const char* begin, const std::string& pattern, const char* end);
// strstr over a NUL-ended text.
const char* FindString2(const char* text, const std::string& pattern);

// The first `ch` whose preceding byte is not `escape` (the first byte counts as preceded by
// a zero byte); null at the terminating NUL, or at `end` in the bounded form.
const char* safeFind(const char* text, char ch, char escape);
const char* safeFind(const char* text, const char* end, char ch, char escape);

// A copy in which every `escape` byte is dropped unless the byte before it is also `escape`.
std::string unsafeString(const char* text, char escape);
std::string unsafeString(const char* begin, const char* end, char escape);

namespace mime {

// The shared ASCII case mapping (Common/text/AsciiCase.h) under the names the MIME code uses.
using Utils::asciiLower;
using Utils::asciiToLower;
using Utils::asciiToUpper;
using Utils::asciiUpper;

// Byte-wise comparison after mapping 'A'-'Z' to 'a'-'z'; <0, 0, >0 as strcmp.
int asciiCompareNoCase(const char* a, const char* b);
inline bool asciiEqualNoCase(const char* a, const char* b) { return asciiCompareNoCase(a, b) == 0; }
bool asciiEqualNoCase(const std::string& a, const std::string& b);
// Whether `text` begins with `prefix`, ASCII case ignored.
bool asciiStartsWithNoCase(const std::string& text, const std::string& prefix);

// 0-15 for a hexadecimal digit (either case), -1 for any other byte.
int hexDigitValue(char c);
// Without the white space (CMimeChar::IsSpace) at both ends.
std::string trimSpace(const std::string& text);

}  // namespace mime
