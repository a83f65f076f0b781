// Atom texts: the codec hands atom texts out as UTF-8 whichever atom tag carried them, and
// picks the atom tag that keeps a text's characters when it writes one.
#pragma once

#include <cstddef>
#include <string>

namespace ipc_atom {

// Latin-1 bytes (ATOM_EXT, SMALL_ATOM_EXT) as UTF-8 text; pure ASCII is returned unchanged.
std::string latin1_to_utf8(const char* bytes, size_t count);

// True when the text is well-formed UTF-8; `chars` then holds its number of code points.
bool utf8_length(const std::string& text, size_t& chars);

bool is_ascii(const std::string& text);

// The runtime refuses atoms of more than this many characters.
constexpr size_t max_chars = 255;

}  // namespace ipc_atom
