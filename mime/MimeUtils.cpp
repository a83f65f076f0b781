/*
 * Byte-level search and text helpers for the MIME parsers. LineFind, FindString and the bounded
 * safeFind stop at an end pointer, while FindString2, the unbounded safeFind and the NUL-ended
 * unsafeString need a terminated text. safeFind and unsafeString share one escape rule, which
 * looks only at the raw byte before. The case helpers fold through asciiLower alone.
 */
#include "mime/MimeUtils.h"
#include "mime/coders/MimeChar.h"

#include <cstdint>
#include <cstring>

const char* LineFind(const char* text, const char* end, int ch)
{
    if (text == nullptr)
        return nullptr;
    for (const char* p = text; p < end; ++p) {
        if (*p == static_cast<char>(ch))
            return p;
        // A NUL, CR or LF ends the line, so a `ch` after the first line break is not found.
        if (*p == '\0' || *p == '\r' || *p == '\n')
            return nullptr;
    }
    return nullptr;
}

int KR(const char* pattern, int patternLength, const char* text, int textLength)
{
    const int m = patternLength;
    const int n = textLength;
    if (m < 0 || n < 0 || m > n)
        return -1;
    // Equal lengths need only one comparison, and this also covers two empty inputs.
    if (m == n)
        return std::memcmp(pattern, text, static_cast<size_t>(m)) == 0 ? 0 : -1;
    // Base-2 rolling hash in wrapping 32-bit arithmetic over the bytes as signed values.
    // 2^(m-1) wraps to 0 once m-1 reaches 32; never shift by the word width or more.
    const uint32_t weight = m - 1 < 32 && m > 0 ? (uint32_t(1) << (m - 1)) : 0;
    auto byte = [](char c) {
        // Bytes enter the hash sign-extended, so 0xFF counts as 0xFFFFFFFF; pattern and window use
        // the same mapping, which is all a match needs.
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    };
    uint32_t patternHash = 0;
    uint32_t windowHash = 0;
    for (int i = 0; i < m; ++i) {
        patternHash = patternHash * 2 + byte(pattern[i]);
        windowHash = windowHash * 2 + byte(text[i]);
    }
    for (int i = 0; i <= n - m; ++i) {
        // Different windows can share a hash, so memcmp confirms each hash match.
        if (windowHash == patternHash &&
            std::memcmp(text + i, pattern, static_cast<size_t>(m)) == 0)
            return i;
        // Rolls the window by dropping the leading byte's weight and shifting: with m=2, window
        // "xy" hashes to 2x+y and becomes (2x+y-2x)*2 = 2y, then adding z gives 2y+z.
        windowHash = (windowHash - byte(text[i]) * weight) * 2;
        // No byte follows the last window, so text[n] is never read.
        if (i + m < n)
            windowHash += byte(text[i + m]);
    }
    return -1;
}

const char* FindString(const char* begin, const std::string& pattern, const char* end)
{
    if (begin == nullptr || end < begin)
        return nullptr;
    // memmem finds the same first occurrence as the Karp-Rabin search, faster.
    const void* hit =
        memmem(begin, static_cast<size_t>(end - begin), pattern.data(), pattern.size());
    // An empty pattern matches at begin even if memmem answers null.
    if (hit == nullptr && pattern.empty())
        return begin;
    return static_cast<const char*>(hit);
}

const char* FindString2(const char* text, const std::string& pattern)
{
    return text == nullptr ? nullptr : std::strstr(text, pattern.c_str());
}

const char* safeFind(const char* text, char ch, char escape)
{
    if (text == nullptr)
        return nullptr;
    char previous = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // The test uses the raw previous byte, so an escaped escape still blocks: in the bytes a,
        // \, \, ',' the comma is skipped because the byte before it is '\'.
        if (*p == ch && previous != escape)
            return p;
        previous = *p;
    }
    return nullptr;
}

const char* safeFind(const char* text, const char* end, char ch, char escape)
{
    if (text == nullptr)
        return nullptr;
    char previous = 0;
    for (const char* p = text; p < end && *p != '\0'; ++p) {
        if (*p == ch && previous != escape)
            return p;
        previous = *p;
    }
    return nullptr;
}

std::string unsafeString(const char* begin, const char* end, char escape)
{
    std::string out;
    if (begin == nullptr)
        return out;
    char previous = 0;
    for (const char* p = begin; p < end && *p != '\0'; ++p) {
        // With escape '\', the bytes a, \, \, b give a\b: the first '\' is dropped, and the second
        // is kept because the byte before it is '\'.
        if (*p != escape || previous == escape)
            out.push_back(*p);
        previous = *p;
    }
    return out;
}

std::string unsafeString(const char* text, char escape)
{
    return text == nullptr ? std::string() : unsafeString(text, text + std::strlen(text), escape);
}

namespace mime {

int asciiCompareNoCase(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const unsigned char cx = static_cast<unsigned char>(asciiLower(static_cast<char>(*x)));
        const unsigned char cy = static_cast<unsigned char>(asciiLower(static_cast<char>(*y)));
        // Stops at the first difference or at the shared NUL; bytes above 127 compare as unsigned
        // values.
        if (cx != cy || cx == 0)
            return int(cx) - int(cy);
    }
}

bool asciiEqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

bool asciiStartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && asciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace mime

namespace mime {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trimSpace(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && CMimeChar::IsSpace(static_cast<unsigned char>(text[b])))
        ++b;
    // The `e > b` bound makes an all-blank text come back empty.
    while (e > b && CMimeChar::IsSpace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.substr(b, e - b);
}

}  // namespace mime
