// The rest of a text read from a code page that only ICU knows: converted into UTF-16 a piece at
// a time, so that neither a long text nor a 32-bit length reaches ICU in one call, and a scan may
// give its scheduler back between any two pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct UConverter;

namespace wordform {

class code_page_rest {
public:
    // A name ICU may be asked about: its bytes up to the first zero byte, 1 to 59 of them, each a
    // letter, digit or one of "._:+-", and an alias ICU's table holds (asking opens no file).
    static bool known_to_icu(const std::string& name);
    // The name a page declared without what its declaration put around it: the white space,
    // '=' signs (an unquoted value keeps them) and single or double quotes before it, and
    // everything from the first byte after it that is no letter, digit or one of "._:+-".
    static std::string bare_name(const std::string& declared);
    // Null when the bare name is not known to ICU or its converter cannot be opened.
    static std::unique_ptr<code_page_rest> open(const std::string& declared);
    ~code_page_rest();
    code_page_rest(const code_page_rest&) = delete;
    code_page_rest& operator=(const code_page_rest&) = delete;

    // What one piece of the source gave: units to read, none yet (a converter may read long
    // stretches that give nothing, such as bytes that only switch its state), or none ever again
    // (the source is done, or ICU failed on it).
    enum class piece { units, nothing_yet, done };
    // Converts the next piece of source[offset, size), at most 16 KiB, and moves offset past
    // what was read.
    piece convert_next(const uint8_t* source, size_t size, size_t& offset);
    // The units of the last piece, as bytes in the machine's (little-endian) order.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(m_units.data()); }
    size_t byte_count() const { return m_produced * sizeof(char16_t); }

private:
    explicit code_page_rest(UConverter* converter);

    UConverter* m_converter;
    std::vector<char16_t> m_units;
    size_t m_produced = 0;
    bool m_done = false;
};

}  // namespace wordform
