// Conversions between the bytes of named character sets, UTF-8 and wide text.
//
// Wide text is UTF-16 in 16-bit units (char16_t); a character above U+FFFF is a surrogate pair.
// Nothing here throws (beyond std::bad_alloc) or logs: failure shows as a count of 0, an empty
// result, false, or, for the two-charset forms, the input handed back unchanged.
//
// Names are looked up in the process-wide alias table (CharsetTable.h) after ASCII
// upper-casing. A charset handle is the untyped address of a table entry, valid for the life
// of the process; null stands for "no such character set".
#pragma once

#include <cstddef>
#include <string>

namespace charset {

// ---- Raw forms: caller-supplied buffers, results are counts ----

// Encodes `wide` (up to its first U+0000) into `out`. Returns the bytes the whole encoding
// needs; `out` holds the longest prefix of whole encoded characters that fits. 0 for empty
// text or an unknown character set. Characters the set cannot represent are dropped.
std::size_t toString(const char16_t* wide, char* out, std::size_t outSize, const char* charsetName);
std::size_t toStringH(const char16_t* wide, char* out, std::size_t outSize, void* handle);

// Decodes `count` bytes into `out`. Returns the units the whole decoding needs; units past
// `outUnits` are counted, not stored. By name, an undecodable byte is skipped and decoding
// goes on; by handle, decoding stops at the first undecodable or incomplete sequence.
std::size_t toWString(const char* in, std::size_t count, char16_t* out, std::size_t outUnits,
                      const char* charsetName);
std::size_t toWStringH(const char* in, std::size_t count, char16_t* out, std::size_t outUnits,
                       void* handle);

// Length in bytes of the longest prefix of `in` made of whole characters; `count` itself for
// a null handle.
std::size_t getIntegrityBlock(const char* in, std::size_t count, void* handle);

// ---- String forms by name ----

bool toString(const std::u16string& wide, std::string& out, const std::string& charsetName);
bool toWString(const std::string& bytes, std::u16string& out, const std::string& charsetName);
std::string toString(const std::u16string& wide, const std::string& charsetName);
std::u16string toWString(const std::string& bytes, const std::string& charsetName);

// `out` receives the conversion of `in`, or `in` itself when decoding or encoding yields
// nothing. Empty `in` gives empty `out` and true; two empty names leave `out` untouched and
// give true; byte-equal names copy `in`.
bool fromStringToString(const std::string& in, const std::string& fromCharset, std::string& out,
                        const std::string& toCharset);
std::string fromStringToString(const std::string& in, const std::string& fromCharset,
                               const std::string& toCharset);

std::string from_utf8(const std::string& utf8, const std::string& charsetName);
std::string to_utf8(const std::string& bytes, const std::string& charsetName);

// ---- String forms by handle ----

bool toStringH(const std::u16string& wide, std::string& out, void* handle);
bool toWStringH(const std::string& bytes, std::u16string& out, void* handle);
std::u16string toWStringH(const std::string& bytes, void* handle);
bool fromStringToStringH(const std::string& in, void* fromHandle, std::string& out, void* toHandle);
std::string fromStringToStringH(const std::string& in, void* fromHandle, void* toHandle);

// ---- Lookups ----

bool isSupportedCharset(const std::string& name);
void* getCharsetHandler(const std::string& name);

// ---- Case mapping of UTF-8 text (ICU, default locale) ----

std::string toLowerUtf8(const std::string& utf8);
std::string toUpperUtf8(const std::string& utf8);
// Appends the lower-case form of `utf8` to `out` as UTF-16 units.
void wtoLowerUtf8(std::u16string& out, const std::string& utf8);

}  // namespace charset
