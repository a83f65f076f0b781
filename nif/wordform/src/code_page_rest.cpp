#include "nif/wordform/src/code_page_rest.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>

namespace wordform {
namespace {

constexpr size_t source_piece = 16384;
constexpr size_t unit_capacity = 2 * source_piece;
constexpr size_t longest_name = 59;

bool name_byte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("._:+-", c) != nullptr;
}

}  // namespace

bool code_page_rest::known_to_icu(const std::string& name)
{
    const size_t length = std::min(name.find('\0'), name.size());
    if (length == 0 || length > longest_name ||
        !std::all_of(name.begin(), name.begin() + length, name_byte))
        return false;
    // As a C string the name ends at its first zero byte.
    UErrorCode err = U_ZERO_ERROR;
    return ucnv_countAliases(name.c_str(), &err) > 0 && U_SUCCESS(err);
}

std::string code_page_rest::bare_name(const std::string& declared)
{
    // What a declaration puts before the name (white space, '=' signs, quotes) goes, and the name
    // ends at the first byte that no name holds: the '/' of "charset=x/>", the '?' of an XML
    // declaration's end, a closing quote. A page is converted whatever form declared it.
    const size_t from = declared.find_first_not_of(" \t\r\n\f=\"'");
    if (from == std::string::npos)
        return std::string();
    const auto end = std::find_if_not(declared.begin() + from, declared.end(), name_byte);
    return std::string(declared.begin() + from, end);
}

std::unique_ptr<code_page_rest> code_page_rest::open(const std::string& declared)
{
    const std::string name = bare_name(declared);
    if (!known_to_icu(name))
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || converter == nullptr) {
        if (converter != nullptr)
            ucnv_close(converter);
        return nullptr;
    }
    return std::unique_ptr<code_page_rest>(new code_page_rest(converter));
}

code_page_rest::code_page_rest(UConverter* converter) : m_converter(converter)
{
    try {
        m_units.resize(unit_capacity);
    } catch (...) {
        ucnv_close(converter);
        throw;
    }
}

code_page_rest::~code_page_rest() { ucnv_close(m_converter); }

code_page_rest::piece code_page_rest::convert_next(const uint8_t* source, size_t size,
                                                   size_t& offset)
{
    m_produced = 0;
    if (m_done)
        return piece::done;
    UChar* const first = m_units.data();
    UChar* target = first;
    const size_t length = std::min(source_piece, size - std::min(offset, size));
    const char* from = reinterpret_cast<const char*>(source) + offset;
    const bool last = offset + length >= size;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(m_converter, &target, first + m_units.size(), &from, from + length, nullptr,
                   last, &err);
    offset = static_cast<size_t>(from - reinterpret_cast<const char*>(source));
    // On overflow the rest of the piece waits in the converter for the next call.
    if (err != U_BUFFER_OVERFLOW_ERROR && (U_FAILURE(err) || last))
        m_done = true;
    m_produced = static_cast<size_t>(target - first);
    return m_produced != 0 ? piece::units : m_done ? piece::done : piece::nothing_yet;
}

}  // namespace wordform
