/*
 * Implements the charset conversion entry points over converters found in the alias table, either
 * by name or through a handle that is a table entry's address. Raw forms wrap caller buffers in a
 * BoundedOutput that stores what fits and counts the rest, while string forms use a GrowingOutput
 * that is finished after the run. Two-charset conversions first try a direct decode-to-UTF-8 path
 * and otherwise go through UTF-16, handing the input back when a step yields nothing. By name,
 * invalid input is skipped; by handle, decoding stops at it.
 */
#include "charset/CharsetConverter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "charset/CharsetTable.h"
#include "charset/converters/ConversionRun.h"
#include "charset/converters/Converter.h"

namespace charset {

namespace {

const Converter* converterOf(const void* handle)
{
    // The handle is the address of a CharsetInfo in the table, so the cast recovers the entry; a
    // null handle yields no converter.
    return handle ? static_cast<const CharsetInfo*>(handle)->converter : nullptr;
}

const Converter* converterNamed(const std::string& name)
{
    const CharsetInfo* info = _findCharsetInfo(name);
    return info ? info->converter : nullptr;
}

// Wide text ends at its first U+0000.
std::size_t measure(const char16_t* wide)
{
    std::size_t units = 0;
    while (wide[units] != 0)
        ++units;
    return units;
}

std::size_t measure(const std::u16string& wide)
{
    // A u16string may hold embedded zeros, and only the units before the first one count, so
    // u"ab\0c" measures 2.
    const std::size_t zero = wide.find(char16_t(0));
    return zero == std::u16string::npos ? wide.size() : zero;
}

const unsigned char* bytesOf(const char* in) { return reinterpret_cast<const unsigned char*>(in); }

std::size_t encodeInto(const char16_t* wide, char* out, std::size_t outSize,
                       const Converter* converter)
{
    const std::size_t units = measure(wide);
    if (units == 0 || !converter)
        return 0;
    // Writes stop at outSize while total() keeps counting, so the returned count can exceed
    // outSize.
    BoundedOutput<unsigned char> output(reinterpret_cast<unsigned char*>(out), outSize);
    encodeRun(*converter, wide, units, output);
    return output.total();
}

std::size_t decodeInto(const char* in, std::size_t count, char16_t* out, std::size_t outUnits,
                       const Converter* converter, OnInvalid onInvalid)
{
    if (count == 0 || !converter)
        return 0;
    BoundedOutput<char16_t> output(out, outUnits);
    decodeRun(*converter->decoder(), bytesOf(in), count, output, onInvalid);
    return output.total();
}

bool encodeString(const std::u16string& wide, std::string& out, const Converter* converter)
{
    const std::size_t units = measure(wide);
    if (units == 0 || !converter) {
        out.clear();
        return false;
    }
    // The output starts at two bytes per unit, so 10 units begin with 20 bytes.
    GrowingOutput<std::string, unsigned char> output(out, units * 2);
    encodeRun(*converter, wide.data(), units, output);
    output.finish();
    // If every character was dropped as unrepresentable, out is left empty and the result is
    // false.
    return !out.empty();
}

bool decodeString(const std::string& bytes, std::u16string& out, const Converter* converter,
                  OnInvalid onInvalid)
{
    if (bytes.empty() || !converter) {
        out.clear();
        return false;
    }
    // One unit per byte is always enough: no set takes fewer bytes than units per character.
    GrowingOutput<std::u16string, char16_t> output(out, bytes.size());
    decodeRun(*converter->decoder(), bytesOf(bytes.data()), bytes.size(), output, onInvalid);
    output.finish();
    return !out.empty();
}

bool isUtf8(const Converter* converter)
{
    return converter && std::strcmp(converter->name(), "utf8") == 0;
}

// Decoding and then encoding as UTF-8 in one pass, where the source converter can: the same
// text, since UTF-8 represents every character and wide text ends at its first U+0000.
// False when there is no such path.
bool decodeToUtf8(const std::string& bytes, const Converter* from, std::string& out,
                  OnInvalid onInvalid)
{
    // Only converters that offer a UTF-8 decoder take this path; a null from, or a converter
    // without one, sends the caller to the UTF-16 route.
    std::unique_ptr<Utf8Decoder> direct = from ? from->utf8Decoder() : nullptr;
    if (!direct)
        return false;
    GrowingOutput<std::string, unsigned char> output(out, bytes.size() * 2);
    decodeRun(*direct, bytesOf(bytes.data()), bytes.size(), output, onInvalid);
    output.finish();
    // A decoded "ab\0cd" becomes "ab".
    const std::size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    return true;
}

// Decodes and encodes; on an empty result the input itself is the answer.
bool convertBetween(const std::string& in, const Converter* from, std::string& out,
                    const Converter* to, OnInvalid onInvalid)
{
    std::string direct;
    // The direct path is tried only when the target is UTF-8; when decodeToUtf8 returns false,
    // control falls through to the UTF-16 route.
    if (isUtf8(to) && decodeToUtf8(in, from, direct, onInvalid)) {
        if (direct.empty()) {
            out = in;
            return false;
        }
        out.swap(direct);
        return true;
    }
    std::u16string wide;
    std::string converted;
    // Encoding is skipped once decoding gives nothing, and either failure, including an unknown
    // name, hands back the input with false.
    if (!decodeString(in, wide, from, onInvalid) || !encodeString(wide, converted, to)) {
        out = in;
        return false;
    }
    out.swap(converted);
    return true;
}

}  // namespace

// ---- Raw forms ----

std::size_t toString(const char16_t* wide, char* out, std::size_t outSize, const char* charsetName)
{
    // A null name or empty text returns 0 here, before any lookup.
    if (!wide || wide[0] == 0 || !charsetName)
        return 0;
    return encodeInto(wide, out, outSize, converterNamed(charsetName));
}

std::size_t toStringH(const char16_t* wide, char* out, std::size_t outSize, void* handle)
{
    if (!wide)
        return 0;
    return encodeInto(wide, out, outSize, converterOf(handle));
}

std::size_t toWString(const char* in, std::size_t count, char16_t* out, std::size_t outUnits,
                      const char* charsetName)
{
    if (!in || count == 0 || !charsetName)
        return 0;
    // By name, undecodable bytes are skipped, whereas the handle form below stops at them.
    return decodeInto(in, count, out, outUnits, converterNamed(charsetName), OnInvalid::Skip);
}

std::size_t toWStringH(const char* in, std::size_t count, char16_t* out, std::size_t outUnits,
                       void* handle)
{
    if (!in)
        return 0;
    return decodeInto(in, count, out, outUnits, converterOf(handle), OnInvalid::Stop);
}

std::size_t getIntegrityBlock(const char* in, std::size_t count, void* handle)
{
    const Converter* converter = converterOf(handle);
    // A null handle returns count, treating the whole input as whole characters; a known handle
    // given no input or a zero count returns 0.
    if (!converter || !in || count == 0)
        return converter ? 0 : count;
    // The output stores nothing and serves only to drive the run; decodeRun's return is the length
    // of the whole-character prefix.
    BoundedOutput<char16_t> counter(nullptr, 0);
    return decodeRun(*converter->decoder(), bytesOf(in), count, counter, OnInvalid::Stop);
}

// ---- String forms by name ----

bool toString(const std::u16string& wide, std::string& out, const std::string& charsetName)
{
    if (measure(wide) == 0) {
        out.clear();
        return false;
    }
    return encodeString(wide, out, converterNamed(charsetName));
}

bool toWString(const std::string& bytes, std::u16string& out, const std::string& charsetName)
{
    if (bytes.empty()) {
        out.clear();
        return false;
    }
    return decodeString(bytes, out, converterNamed(charsetName), OnInvalid::Skip);
}

std::string toString(const std::u16string& wide, const std::string& charsetName)
{
    std::string out;
    toString(wide, out, charsetName);
    return out;
}

std::u16string toWString(const std::string& bytes, const std::string& charsetName)
{
    std::u16string out;
    toWString(bytes, out, charsetName);
    return out;
}

bool fromStringToString(const std::string& in, const std::string& fromCharset, std::string& out,
                        const std::string& toCharset)
{
    // Empty input counts as success here, whereas the single-charset string forms return false for
    // it.
    if (in.empty()) {
        out.clear();
        return true;
    }
    if (fromCharset.empty() && toCharset.empty())
        return true;
    // The comparison is byte for byte, before any upper-casing, so "utf-8" to "UTF-8" still goes
    // through a full conversion.
    if (fromCharset == toCharset) {
        out = in;
        return true;
    }
    return convertBetween(in, converterNamed(fromCharset), out, converterNamed(toCharset),
                          OnInvalid::Skip);
}

std::string fromStringToString(const std::string& in, const std::string& fromCharset,
                               const std::string& toCharset)
{
    std::string out;
    fromStringToString(in, fromCharset, out, toCharset);
    return out;
}

std::string from_utf8(const std::string& utf8, const std::string& charsetName)
{
    // An unknown charsetName makes the encode step produce an empty string.
    return toString(toWString(utf8, "UTF-8"), charsetName);
}

std::string to_utf8(const std::string& bytes, const std::string& charsetName)
{
    if (bytes.empty())
        return std::string();
    const Converter* from = converterNamed(charsetName);
    std::string out;
    // When the name is unknown or its converter has no direct UTF-8 decoder, the UTF-16 route is
    // used; an unknown name then yields an empty string.
    if (decodeToUtf8(bytes, from, out, OnInvalid::Skip))
        return out;
    return toString(toWString(bytes, charsetName), "UTF-8");
}

// ---- String forms by handle ----

bool toStringH(const std::u16string& wide, std::string& out, void* handle)
{
    return encodeString(wide, out, converterOf(handle));
}

bool toWStringH(const std::string& bytes, std::u16string& out, void* handle)
{
    return decodeString(bytes, out, converterOf(handle), OnInvalid::Stop);
}

std::u16string toWStringH(const std::string& bytes, void* handle)
{
    std::u16string out;
    toWStringH(bytes, out, handle);
    return out;
}

bool fromStringToStringH(const std::string& in, void* fromHandle, std::string& out, void* toHandle)
{
    if (in.empty()) {
        out.clear();
        return true;
    }
    // Two null handles leave out untouched; a single null handle makes convertBetween hand back
    // in.
    if (!fromHandle && !toHandle)
        return true;
    return convertBetween(in, converterOf(fromHandle), out, converterOf(toHandle), OnInvalid::Stop);
}

std::string fromStringToStringH(const std::string& in, void* fromHandle, void* toHandle)
{
    std::string out;
    fromStringToStringH(in, fromHandle, out, toHandle);
    return out;
}

// ---- Lookups ----

bool isSupportedCharset(const std::string& name) { return _findCharsetInfo(name) != nullptr; }

void* getCharsetHandler(const std::string& name)
{
    // The const is cast away only to fit the untyped handle, and converterOf reads the entry back
    // through a const pointer.
    return const_cast<CharsetInfo*>(_findCharsetInfo(name));
}

}  // namespace charset
