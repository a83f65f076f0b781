// HTML that is already decoded into UTF-16, turned into plain UTF-16 text: tags are dropped,
// block-starting tags become line breaks, character references within Latin-1 are decoded, the
// contents of style-like elements are skipped, and http, https and ftp links of link-carrying
// tags are pulled into the text between blanks.
//
// The converter is an empty object and keeps its state in locals, so calls are independent.
// Every walk is a single forward pass: work and output grow linearly with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A named character reference: the whole entity ("&amp;") and its code point.
struct HtmlEntity {
    int32_t code;
    const char16_t* name;
};

// A link-carrying tag: its opening prefix and the attribute that holds the link.
struct HtmlUriTag {
    const char16_t* tag;
    size_t tagLength;
    const char16_t* attribute;
    size_t attributeLength;
};

class CHTMLToText {
public:
    // "&nbsp;" stands twice: the first row (32) is the one that takes effect.
    static const HtmlEntity charset[];
    static const size_t num_chars;
    // Consulted in order; "<a" comes first, so it also catches "<applet", "<abbr" and "<area".
    static const HtmlUriTag uritag[];
    static const size_t num_uri;

    // The conversion the driver uses.
    std::u16string ProcessV2(const std::u16string& html) const;
    // ProcessV2 over the input up to its first U+0000.
    std::u16string Process(const std::u16string& html) const;
    // A plain stripper: no line breaks, links or references; runs of blanks fold to one.
    std::u16string ProcessV3(const std::u16string& html) const;

    static bool isUrlDelim(char16_t ch);
    // The HTML converter's white space: U+0009-000D, 0020, 0085, 00A0, 1680, 2000-200A, 2028,
    // 2029, 202F, 205F, 3000 (no locale is consulted).
    static bool isSpace(char16_t ch);
    // Decimal value of a NUL-ended digit string, digit by digit; a non-digit adds 0. Wraps
    // modulo 2^32 instead of overflowing.
    static int wtoi(const char16_t* digits);
    static int wtoi(char16_t* digits) { return wtoi(static_cast<const char16_t*>(digits)); }
};
