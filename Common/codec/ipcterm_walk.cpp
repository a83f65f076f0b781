/*
 * Reads each tag byte and skips its payload by a fixed width or a length read from the cursor,
 * which throws when bytes run out. Containers are not recursed into: push() records a frame
 * counting their elements on the walker's fixed stack, and run() drains those frames. nodeThen
 * covers pids, ports and references, while walk_fun skips a fun by its stated size. get_size wraps
 * a whole walk, turns its failure results into cursor errors and puts the cursor back.
 */
#include "Common/codec/ipcterm_walk.h"

#include "Common/codec/ipcparams.h"

namespace {

typedef Utils::Serializer::Pos Pos;

// read() checks the range before it moves, so a skip longer than what is left throws the overrun
// error and leaves the cursor where it was.
void skip(Utils::BufferSerializer& bs, Pos count) { bs.read(count); }

bool is_atom(unsigned char tag)
{
    // The only tags nodeThen accepts as the node of a pid, port or reference.
    return tag == E_IPC_ATOM_EXT || tag == E_IPC_SMALL_ATOM_EXT || tag == E_IPC_ATOM_UTF8_EXT ||
           tag == E_IPC_SMALL_ATOM_UTF8_EXT || tag == E_IPC_ATOM_CACHE_REF;
}

TermWalk walk_fun(Utils::BufferSerializer& bs)
{
    // Below 4, the subtraction on the unsigned Pos would wrap, so such a size is reported as a bad
    // tag. A size of 20, for example, skips 16 more bytes.
    Pos total = bs.read_uint32();  // counts itself
    if (total < 4)
        return TermWalk::unknown_tag;
    skip(bs, total - 4);
    return TermWalk::ok;
}

}  // namespace

TermWalk TermWalker::startElements(Utils::BufferSerializer& bs, unsigned open, Pos count)
{
    m_top = 0;
    return push(bs, open, count, false);
}

void TermWalker::startTerm(unsigned open)
{
    // The lone term sits at depth `open` itself, not open+1, because no new container has been
    // entered.
    m_stack[0] = Frame{1, open, false};
    m_top = 1;
}

// A container's elements, each one container deeper. Each element takes at least one byte:
// a count beyond the bytes left is a cut-short term.
TermWalk TermWalker::push(Utils::BufferSerializer& bs, unsigned open, Pos count, bool tail)
{
    // Checked before anything is pushed, so a term one container too deep is refused before any of
    // its elements is read.
    if (open + 1 > IPC_MAX_TERM_DEPTH)
        return TermWalk::too_deep;
    // Pos is 64-bit, so the `2 * count` a map passes cannot wrap. A tuple claiming 4294967295
    // elements with 10 bytes left throws here, before any element is walked.
    if (!bs.has(count))
        throw Utils::Serializer::exception("", nullptr, bs.size(), bs.pos(), count);
    m_stack[m_top++] = Frame{count, open + 1, tail};
    return TermWalk::ok;
}

// Node atom, then the fixed-width fields of a pid, port or reference. A node that is not an
// atom is malformed (and could otherwise nest pids in pids without bound).
TermWalk TermWalker::nodeThen(Utils::BufferSerializer& bs, unsigned open, Pos fixed)
{
    // Peeks at the tag without moving the cursor; get(1) throws if no byte is left.
    if (!is_atom(*bs.get(1)))
        return TermWalk::unknown_tag;
    // An atom pushes no frame, so the fixed fields can be skipped straight after it.
    TermWalk w = walkOne(bs, open);  // an atom: nothing is pushed
    if (w == TermWalk::ok)
        skip(bs, fixed);
    return w;
}

TermWalk TermWalker::walkOne(Utils::BufferSerializer& bs, unsigned open)
{
    switch (bs.read_uint8()) {
    case E_IPC_ATOM_CACHE_REF:
    case E_IPC_SMALL_INTEGER_EXT:
        skip(bs, 1);
        return TermWalk::ok;
    case E_IPC_I4:
        skip(bs, 4);
        return TermWalk::ok;
    case E_IPC_NEW_FLOAT_EXT:
        skip(bs, 8);
        return TermWalk::ok;
    case E_IPC_FLOAT_EXT:
        // This tag's payload is a fixed 31 bytes.
        skip(bs, 31);
        return TermWalk::ok;
    case E_IPC_ATOM_EXT:
    case E_IPC_ATOM_UTF8_EXT:
    case E_IPC_STRING_EXT:
        skip(bs, bs.read_uint16());
        return TermWalk::ok;
    case E_IPC_SMALL_ATOM_EXT:
    case E_IPC_SMALL_ATOM_UTF8_EXT:
        skip(bs, bs.read_uint8());
        return TermWalk::ok;
    case E_IPC_NIL:
        return TermWalk::ok;
    case E_IPC_BINARY_EXT:
        skip(bs, bs.read_uint32());
        return TermWalk::ok;
    case E_IPC_BIT_BINARY_EXT: {
        Pos n = bs.read_uint32();
        // The n data bytes plus one extra byte that comes before them.
        skip(bs, 1 + n);
        return TermWalk::ok;
    }
    case E_IPC_SMALL_BIG_EXT:
        // One byte plus as many bytes as the count read, e.g. a count of 8 skips 9 bytes.
        skip(bs, 1 + Pos(bs.read_uint8()));
        return TermWalk::ok;
    case E_IPC_LARGE_BIG_EXT:
        skip(bs, 1 + Pos(bs.read_uint32()));
        return TermWalk::ok;
    case E_IPC_REFERENCE_EXT:
        return nodeThen(bs, open, 4 + 1);
    case E_IPC_PORT_EXT:
        return nodeThen(bs, open, 4 + 1);
    case E_IPC_NEW_PORT_EXT:
        return nodeThen(bs, open, 4 + 4);
    case E_IPC_V4_PORT_EXT:
        return nodeThen(bs, open, 8 + 4);
    case E_IPC_PID_EXT:
        return nodeThen(bs, open, 4 + 4 + 1);
    case E_IPC_NEW_PID_EXT:
        return nodeThen(bs, open, 4 + 4 + 4);
    case E_IPC_NEW_REFERENCE_EXT: {
        // The id count comes before the node. Three ids, for example, make 1 + 12 = 13 bytes after
        // the node.
        Pos ids = bs.read_uint16();
        return nodeThen(bs, open, 1 + 4 * ids);
    }
    case E_IPC_NEWER_REFERENCE_EXT: {
        Pos ids = bs.read_uint16();
        return nodeThen(bs, open, 4 + 4 * ids);
    }
    case E_IPC_SMALL_TUPLE_EXT:
        return push(bs, open, bs.read_uint8(), false);
    case E_IPC_LARGE_TUPLE_EXT:
        return push(bs, open, bs.read_uint32(), false);
    case E_IPC_MAP_EXT:
        // Keys and values are walked as separate elements: 3 pairs give 6.
        return push(bs, open, 2 * Pos(bs.read_uint32()), false);
    case E_IPC_ARRAY:
        return push(bs, open, bs.read_uint32(), true);  // the tail is a term of its own
    case E_IPC_EXPORT_EXT:
        return push(bs, open, 3, false);
    case E_IPC_NEW_FUN_EXT:
        // The fun's body is skipped whole by its size, so nothing inside it is checked for tags or
        // depth.
        return walk_fun(bs);
    default:
        // The cursor is left one byte past the unknown tag.
        return TermWalk::unknown_tag;
    }
}

namespace {

// A more() that never stops the walk, so run() only returns ok or an error, never unfinished.
bool always() { return true; }

}  // namespace

TermWalk walk_elements(Utils::BufferSerializer& bs, unsigned open, Pos count)
{
    TermWalker walker;
    TermWalk w = walker.startElements(bs, open, count);
    // startElements can already fail with too_deep, in which case run() is not called.
    return w == TermWalk::ok ? walker.run(bs, always) : w;
}

TermWalk walk_term(Utils::BufferSerializer& bs, unsigned open)
{
    TermWalker walker;
    walker.startTerm(open);
    return walker.run(bs, always);
}

size_t get_size_helper(Utils::BufferSerializer& bs)
{
    Pos start = bs.pos();
    TermWalk w = walk_term(bs, 0);
    // Only too_deep and unknown_tag can come back here besides ok, because always() never stops
    // the walk.
    if (w == TermWalk::too_deep)
        throw Utils::Serializer::exception("term nested too deeply");
    if (w == TermWalk::unknown_tag)
        throw Utils::Serializer::exception("unknown term tag");
    // The byte length of the term, measured from where the walk began.
    return static_cast<size_t>(bs.pos() - start);
}

size_t get_size(Utils::BufferSerializer& bs)
{
    Pos start = bs.pos();
    try {
        size_t n = get_size_helper(bs);
        // The cursor is restored both on return and on a throw, so measuring a term never consumes
        // it.
        bs.set_pos(start);
        return n;
    } catch (...) {
        bs.set_pos(start);
        throw;
    }
}
