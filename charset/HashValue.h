// A finished digest and its base32 text. The hash-tree type only fixes the value's type and
// size; no tree is ever built.
#pragma once

#include <cstring>
#include <string>

#include "charset/Encoder.h"
#include "charset/TigerHash.h"

template <class Hasher, unsigned long long BlockSize>
class MerkleTree {
public:
    typedef Hasher HashType;
    static constexpr unsigned BYTES = Hasher::BYTES;
};

template <class Tree>
class HashValue {
public:
    static constexpr unsigned BYTES = Tree::BYTES;

    explicit HashValue(const unsigned char* digest) { std::memcpy(m_digest, digest, BYTES); }

    // RFC 4648 base32 without padding: 39 characters for a Tiger digest.
    std::string toBase32() const { return Encoder::toBase32(m_digest, BYTES); }
    const unsigned char* data() const { return m_digest; }

private:
    unsigned char m_digest[BYTES];
};

typedef HashValue<MerkleTree<TigerHash, 1024ull>> TigerHashValue;
