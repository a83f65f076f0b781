// Small helpers on the converted text of the commands.
#pragma once

#include <string>

namespace plaintext {

// Removes every U+0000: the character-set library ends wide text at the first one, so a single
// NUL would hide the rest of a document.
void dropNul(std::u16string& text);

// What a log line shows of wide text: its length in units and at most its first 256 bytes as
// UTF-8 (never the wide text itself).
std::string wideLogExcerpt(const std::u16string& text);

}  // namespace plaintext
