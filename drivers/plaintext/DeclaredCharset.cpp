/*
 * Reads a declared charset by plain byte search within a window at the start of the data.
 */
#include "drivers/plaintext/DeclaredCharset.h"

#include <cstring>
#include <string_view>

namespace plaintext {
namespace {

const std::string_view kCharset = "charset";
const size_t kMaxValue = 49;

bool endsValue(char c) { return c == '\0' || std::strchr("\"' \t\r\n>/;", c) != nullptr; }

}  // namespace

long long declaredCharsetLimit(size_t size)
{
    // Examples: 10 bytes gives limit 3, so "charset" fits at positions 3 to 9. 5 bytes gives -2,
    // which means too short. 400 bytes gives 300.
    return size > 307 ? 300
                      : static_cast<long long>(size) - static_cast<long long>(kCharset.size());
}

bool findDeclaredCharset(const std::string& data, std::string& value)
{
    const long long limit = declaredCharsetLimit(data.size());
    if (limit < 0)
        return false;
    const std::string_view text(data);
    // The window is limit + 7 bytes, so a "charset" starting exactly at the limit still fits
    // whole.
    const size_t start =
        text.substr(0, static_cast<size_t>(limit) + kCharset.size()).find(kCharset);
    if (start == std::string_view::npos)
        return false;
    // The '=' is searched for over all the remaining data, not just the window.
    size_t at = text.find('=', start + kCharset.size());
    if (at == std::string_view::npos)
        return false;
    ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\''))
        ++at;
    size_t end = at;
    while (end < text.size() && end - at < kMaxValue && !endsValue(text[end]))
        ++end;
    value.assign(text.substr(at, end - at));
    return true;
}

}  // namespace plaintext
