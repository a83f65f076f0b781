/*
 * Wraps a universal charset detector in two entry points and maps its names to the alias table's
 * spelling. Both entry points go through detectedName, which runs the detector over the bytes
 * before the first NUL and renames the result through tableNameOfDetected. The C-style entry point
 * copies the name into a caller's buffer; the string entry point first checks for two-byte
 * byte-order marks.
 */
#include "drivers/plaintext/CharsetDetector.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "drivers/plaintext/platform/UniversalDetector.h"

namespace charset {

std::string tableNameOfDetected(const std::string& name)
{
    // Matching is exact and case-sensitive, so "ascii" passes through unchanged.
    static const struct {
        const char* detected;
        const char* table;
    } kRenamed[] = {{"ASCII", "US-ASCII"},
                    {"GB18030", "GB-18030"},
                    {"UHC", "CP949"},
                    {"MAC-CYRILLIC", "MACCYRILLIC"},
                    {"IBM852", "CP852"}};
    for (const auto& entry : kRenamed)
        if (name == entry.detected)
            return entry.table;
    return name;
}

namespace {

// The alias table's name for what the detector reports on the bytes up to the first NUL byte;
// empty when nothing was recognised.
std::string detectedName(const char* data)
{
    const size_t length = std::strlen(data);
    CUniversalDetector detector;
    // The detector takes an unsigned int length, so longer input is clamped to UINT_MAX bytes. A
    // failed detection yields the empty name.
    if (!detector.Detect(data, static_cast<unsigned int>(std::min<size_t>(length, UINT_MAX))))
        return std::string();
    return tableNameOfDetected(detector.result());
}

}  // namespace

unsigned long long detect(const char* data, char* out, unsigned long long outSize)
{
    if (!data)
        return 0;
    const std::string name = detectedName(data);
    // The full name length is returned even when outSize cut the copy short, so a return value of
    // outSize or more shows the copy was cut.
    if (out && outSize > 0)
        std::strncpy(out, name.c_str(), static_cast<size_t>(outSize));
    return name.size();
}

std::string detect(const std::string& data)
{
    // A string shorter than two bytes skips the mark check. Because c_str() is passed on, any
    // embedded NUL ends what the detector sees.
    if (data.size() >= 2) {
        const unsigned char first = static_cast<unsigned char>(data[0]);
        const unsigned char second = static_cast<unsigned char>(data[1]);
        if (first == 0xFF && second == 0xFE)
            return "UNICODE";
        if (first == 0xFE && second == 0xFF)
            return "UTF-16";
    }
    return detectedName(data.c_str());
}

}  // namespace charset
