// Reading a tuple or list where its bytes stand, without copying its elements out, and reading
// a term across several calls. Part of the term codec: included at the end of
// Common/codec/ipcparams.h, which is the header to include.
//
// Which one do I use:
// - getparam(in, value) reads any value, container or record, in place wherever it can: start
//   there.
// - The elements of one tuple or list, read with get() or getparam(): CIPCParams::Inside. It
//   checks the whole term first (whole, known tags, not too deep) and narrows the cursor to its
//   elements; finish() consumes the term, without it the cursor goes back. get(CIPCParams&) is
//   the copying form, and get(binary_span&) (ipcparams.h) reads a binary where it stands.
// - Reading ahead and coming back: CIPCParams::KeepCursor.
// - A fast path that checks nothing first: readHeader() or enterContainer() take a header,
//   attempt() puts the cursor back when the read answers false or runs out of bytes, and Deeper
//   counts the containers entered towards IPC_MAX_TERM_DEPTH. The container readers read this
//   way first (ipcparam_direct.h; not in a CheckedReadsOnly buffer) and fall back to Inside, so
//   that both answer alike.
// - A reader that goes on in a later call (a NIF reading a large form in steps): note
//   position(), come back with seek() (on a buffer given the same bytes again), and walk over
//   terms a part at a time with CIPCParams::Walker. requireBytes() checks that a stated length
//   fits, readRaw() takes bytes where they stand and readBigHeader() the head of a big integer
//   whose digits are looked at in steps.
#pragma once

#include "Common/codec/ipcterm_walk.h"

// The probe of a whole tuple or list: its element count, where its elements begin and end, and
// where the term ends (behind a list's tail).
struct CIPCParams::NestedSpan {
    Utils::Serializer::Pos count = 0, first = 0, end = 0, after = 0;
};

// Reads a tuple or list in place: when the next term is a whole tuple or list (as
// get(CIPCParams&) would take it), the cursor is narrowed to its elements until the Inside goes.
// finish() then leaves the cursor behind the term, as the copying reader does; without it the
// cursor goes back to where it stood.
class CIPCParams::Inside {
public:
    explicit Inside(CIPCParams& buffer);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    bool entered() const { return m_entered; }
    void finish() { m_finished = true; }

private:
    CIPCParams& m_buffer;
    Utils::Serializer::Pos m_start, m_size;
    NestedSpan m_span;
    bool m_entered = false;
    bool m_finished = false;
};

// Puts the cursor back where it stood when it goes: reading ahead without a copy.
class CIPCParams::KeepCursor {
public:
    explicit KeepCursor(CIPCParams& buffer) : m_buffer(buffer), m_pos(buffer.m_bs.pos()) {}
    ~KeepCursor() { m_buffer.m_bs.set_pos(m_pos); }
    KeepCursor(const KeepCursor&) = delete;
    KeepCursor& operator=(const KeepCursor&) = delete;

private:
    CIPCParams& m_buffer;
    Utils::Serializer::Pos m_pos;
};

// A container entered by a fast-path reader above the cursor: a term measured below it counts
// it towards IPC_MAX_TERM_DEPTH, as the measure of the outer container would (depth()).
class CIPCParams::Deeper {
public:
    explicit Deeper(CIPCParams& buffer) : m_buffer(buffer) { ++buffer.m_depth; }
    ~Deeper() { --m_buffer.m_depth; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;
    bool allowed() const { return m_buffer.m_depth <= IPC_MAX_TERM_DEPTH; }

private:
    CIPCParams& m_buffer;
};

// Walks over terms from the cursor without decoding them, a part at a time (TermWalker on the
// buffer's cursor; see Common/codec/ipcterm_walk.h for the answers).
class CIPCParams::Walker {
public:
    // The `count` elements of a container entered below `open` containers.
    TermWalk startElements(CIPCParams& in, unsigned open, Utils::Serializer::Pos count)
    {
        return m_walk.startElements(in.m_bs, open, count);
    }
    // The one term at the cursor, below `open` containers.
    void startTerm(unsigned open) { m_walk.startTerm(open); }
    template <class More>
    TermWalk run(CIPCParams& in, More more)
    {
        return m_walk.run(in.m_bs, more);
    }

private:
    TermWalker m_walk;
};

// The header of a tuple or list at the cursor, consumed: its tag and element count (the
// elements are not checked, so a term cut short further on still yields what comes before the
// cut). False, consuming nothing, for any other term; a header cut short throws
// Utils::Serializer::exception. enterContainer() is the same without the tag.
inline bool CIPCParams::readHeader(unsigned char& tag, uint32_t& count)
{
    if (!m_bs.has(5))
        return readHeaderChecked(tag, count);
    const Utils::Serializer::Pos pos = m_bs.pos();
    const unsigned char* p = m_bs.begin() + pos;
    tag = p[0];
    if (tag == E_IPC_SMALL_TUPLE_EXT) {
        count = p[1];
        m_bs.set_pos(pos + 2);
        return true;
    }
    if (tag == E_IPC_LARGE_TUPLE_EXT || tag == E_IPC_ARRAY) {
        count = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) |
                uint32_t(p[4]);
        m_bs.set_pos(pos + 5);
        return true;
    }
    return false;
}

// Raises the overrun error, consuming nothing, when fewer than `count` bytes are left.
inline void CIPCParams::requireBytes(Utils::Serializer::Pos count) const { m_bs.get(count); }

// Consumes `count` bytes and answers where they stand; the overrun error when fewer are left.
inline const unsigned char* CIPCParams::readRaw(Utils::Serializer::Pos count)
{
    return m_bs.read(count);
}

// Consumes a big integer's head: its sign and how many digits follow, lowest first.
inline bool CIPCParams::readBigHeader(bool& negative, uint64_t& digits)
{
    const unsigned char tag = static_cast<unsigned char>(gettype());
    if (tag != E_IPC_SMALL_BIG_EXT && tag != E_IPC_LARGE_BIG_EXT)
        return false;
    const Utils::Serializer::Pos size = tag == E_IPC_SMALL_BIG_EXT ? 3 : 6;
    const unsigned char* p = readRaw(size);
    digits = size == 3 ? p[1]
                       : (uint64_t(p[1]) << 24) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 8) |
                             uint64_t(p[4]);
    negative = p[size - 1] != 0;
    return true;
}

// Runs `read()` at the cursor; when it answers false or runs into the end of the bytes, the
// cursor (and the count of containers entered) goes back to where it stood and the answer is
// false.
template <class Read>
bool CIPCParams::attempt(Read read)
{
    const Utils::Serializer::Pos start = m_bs.pos();
    const unsigned depth = m_depth;
    try {
        if (read())
            return true;
    } catch (const Utils::Serializer::exception&) {
    }
    m_bs.set_pos(start);
    m_depth = depth;
    return false;
}
