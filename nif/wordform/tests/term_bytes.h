// Terms written byte by byte for the tests of the dictionary readers (external term format
// without the version byte), so that any shape can be made, wrong ones included.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wordform {
namespace term_bytes {

using bytes = std::vector<unsigned char>;

inline void append(bytes& out, const bytes& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        append(out, p);
    return out;
}

inline bytes be32(uint32_t u)
{
    return {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
}

inline bytes atom(const std::string& s)
{
    bytes b(2 + s.size());
    b[0] = 115;
    b[1] = static_cast<unsigned char>(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 2);
    return b;
}

inline bytes small(unsigned char v) { return {97, v}; }
inline bytes i4(int v) { return cat({{98}, be32(static_cast<uint32_t>(v))}); }
inline bytes nil() { return {106}; }

inline bytes pair(const std::string& key, const bytes& value)
{
    return cat({{104, 2}, atom(key), value});
}

// A tuple of the elements, LARGE_TUPLE_EXT from 256 elements on.
inline bytes tuple_of(const std::vector<bytes>& members)
{
    bytes out = members.size() < 256 ? bytes{104, static_cast<unsigned char>(members.size())}
                                     : cat({{105}, be32(static_cast<uint32_t>(members.size()))});
    for (const bytes& m : members)
        append(out, m);
    return out;
}
inline bytes tuple(std::initializer_list<bytes> members) { return tuple_of(members); }

// A list of the elements ended by `tail` (nil: a proper list).
inline bytes list_of(const std::vector<bytes>& items, const bytes& tail = nil())
{
    bytes out = cat({{108}, be32(static_cast<uint32_t>(items.size()))});
    for (const bytes& i : items)
        append(out, i);
    append(out, tail);
    return out;
}
inline bytes list(std::initializer_list<bytes> items) { return list_of(items); }

inline bytes binary_of(const bytes& data)
{
    return cat({{109}, be32(static_cast<uint32_t>(data.size())), data});
}
inline bytes binary(std::initializer_list<unsigned char> data) { return binary_of(bytes(data)); }

// STRING_EXT: at most 65535 bytes.
inline bytes string_ext(const std::string& s)
{
    return cat(
        {{107, static_cast<unsigned char>(s.size() >> 8), static_cast<unsigned char>(s.size())},
         bytes(s.begin(), s.end())});
}

// A list of `count` small integers `value`, as the runtime sends a long string.
inline bytes small_list(size_t count, unsigned char value)
{
    bytes out = cat({{108}, be32(static_cast<uint32_t>(count))});
    out.reserve(out.size() + 2 * count + 1);
    for (size_t i = 0; i < count; ++i)
        out.insert(out.end(), {97, value});
    out.push_back(106);
    return out;
}

// LARGE_BIG_EXT with the sign and the digits from the lowest.
inline bytes large_big(bool negative, const bytes& digits)
{
    return cat({{111},
                be32(static_cast<uint32_t>(digits.size())),
                {static_cast<unsigned char>(negative)},
                digits});
}

}  // namespace term_bytes
}  // namespace wordform
