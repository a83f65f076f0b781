// Byte-to-character tables of the single-byte sets that are converted by our own code.
#pragma once

namespace charset {

extern const char16_t kCp853UpperHalf[128];
extern const char16_t kMacGreekUpperHalf[128];
extern const char16_t kMacRomaniaUpperHalf[128];
extern const char16_t kMacThaiUpperHalf[128];

}  // namespace charset
