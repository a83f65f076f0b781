// Guessing the character set of text whose character set nobody declared, named the way the
// alias table (charset/CharsetTable.h) spells it.
#pragma once

#include <string>

namespace charset {

// Runs a detector over the bytes of `data` up to its first NUL byte and copies the name into
// `out` as strncpy does (at most outSize bytes, NUL-padded). Answers the name's length: 0 when
// nothing was recognised.
unsigned long long detect(const char* data, char* out, unsigned long long outSize);

// The name for a whole string: "UNICODE" for data that begins with FF FE and "UTF-16" for data
// that begins with FE FF (the cut at the first NUL would leave the detector those two bytes
// alone); otherwise what the detector reports for the bytes before the first NUL.
std::string detect(const std::string& data);

// The alias table's spelling of a name the detector reports ("ASCII" is "US-ASCII" there);
// other names unchanged.
std::string tableNameOfDetected(const std::string& name);

}  // namespace charset
