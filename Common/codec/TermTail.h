// The last term of a reply, written to the output in pieces instead of being encoded into the
// reply's buffer first: a port program's reply of hundreds of megabytes then needs no second
// copy of its result beside it (CIPCParams::addTail).
#pragma once

#include <cstddef>
#include <functional>

class ITermTail {
public:
    // Receives the next piece of the term's bytes; false stops the writing.
    typedef std::function<bool(const unsigned char* bytes, size_t length)> Piece;

    virtual ~ITermTail() = default;
    // The exact number of bytes write() hands over.
    virtual size_t size() const = 0;
    // Hands the term's bytes over in order; false when a piece was refused.
    virtual bool write(const Piece& piece) const = 0;
};
