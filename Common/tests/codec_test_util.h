// Small helpers shared by the codec tests: bytes in, bytes out.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Common/ipcparams.h"

typedef std::vector<unsigned char> Bytes;

inline Bytes bytesOf(const CIPCParams& p) { return Bytes(p.adv.data.begin(), p.adv.data.end()); }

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
