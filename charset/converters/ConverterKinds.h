// Makers of each kind of converter. glibc's iconv covers most sets; the rest is our own code
// (or ICU's, for HZ) behind the same interface.
#pragma once

#include <cstddef>
#include <memory>

#include "charset/converters/Converter.h"

namespace charset {

// A set that glibc converts, opened under its fixed glibc name; `unitSize` is the byte width of
// one code unit (2 for UTF-16, 4 for UTF-32), the amount an undecodable unit skips.
std::unique_ptr<Converter> makeIconvConverter(const char* name, const char* glibcName,
                                              std::size_t unitSize = 1);
// Bytes 0x00-0x7F as themselves, every other byte as "?"; encodes U+0000-U+007F only.
std::unique_ptr<Converter> makeAsciiConverter();
// ASCII below 0x80 and a 128-entry table above (0 entries are undefined bytes).
std::unique_ptr<Converter> makeTableConverter(const char* name, const char16_t* upperHalf);
// UTF-16 or UTF-32 (unitSize 2 or 4) that reads a leading byte-order mark (big-endian without
// one) and writes FE FF before big-endian text.
std::unique_ptr<Converter> makeByteOrderConverter(const char* name, std::size_t unitSize);
// A bare 94x94 two-byte set (bytes 0x21-0x7E, no single-byte part) over the EUC form of it.
std::unique_ptr<Converter> makeBareSetConverter(const char* name, const char* eucGlibcName);
// HZ (RFC 1843) through ICU.
std::unique_ptr<Converter> makeHzConverter();

}  // namespace charset
