// Small helpers shared by the codec tests: bytes in, bytes out.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Common/codec/ipcparams.h"

typedef std::vector<unsigned char> Bytes;

inline Bytes bytesOf(const CIPCParams& p) { return Bytes(p.adv.data.begin(), p.adv.data.end()); }

// Fills a buffer with `b` and rewinds its cursor, so reads start at the first byte.
inline CIPCParams reading(const Bytes& b)
{
    CIPCParams p;
    p.add_buffer(b.data(), b.size());
    p.reset_pos();
    return p;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n tuples nested in one another around the atom a.
inline Bytes nestedTuples(unsigned n)
{
    Bytes b;
    for (unsigned i = 0; i < n; ++i) {
        b.push_back(104);
        b.push_back(1);
    }
    b.insert(b.end(), {115, 1, 'a'});
    return b;
}

// Exact external-term-format bytes, written out by hand for tables of terms.
namespace term {

// Tag 115 and a one-byte length, so it holds only for names up to 255 bytes.
inline Bytes atom(const std::string& s)
{
    return cat({{115, static_cast<unsigned char>(s.size())}, textBytes(s)});
}
// Tag 107 and a two-byte big-endian length: "ab" gives 107 0 2 'a' 'b'.
inline Bytes str(const std::string& s)
{
    return cat(
        {{107, static_cast<unsigned char>(s.size() >> 8), static_cast<unsigned char>(s.size())},
         textBytes(s)});
}
// Tag 109 and a four-byte length whose two high bytes are always zero, so sizes up to 65535.
inline Bytes bin(const std::string& s)
{
    return cat({{109, 0, 0, static_cast<unsigned char>(s.size() >> 8),
                 static_cast<unsigned char>(s.size())},
                textBytes(s)});
}
inline Bytes i4(int v)
{
    // The two's-complement value, big-endian after tag 98: -7 gives 98 255 255 255 249.
    unsigned u = static_cast<unsigned>(v);
    return {98, static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
            static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
}
inline Bytes tuple(std::initializer_list<Bytes> elements)
{
    return cat({{104, static_cast<unsigned char>(elements.size())}, cat(elements)});
}
inline Bytes list(std::initializer_list<Bytes> elements)
{
    // Tag 108, the count in the last of four length bytes (up to 255 elements), the elements, then
    // nil (106) as the proper tail.
    return cat({{108, 0, 0, 0, static_cast<unsigned char>(elements.size())}, cat(elements), {106}});
}

}  // namespace term
