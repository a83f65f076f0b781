#include "Common/codec/ipcterm_walk.h"

#include "Common/codec/ipcconst.h"
#include "Common/codec/ipcparams.h"

namespace {

typedef Utils::Serializer::Pos Pos;

void skip(Utils::BufferSerializer& bs, Pos count) { bs.read(count); }

bool is_atom(unsigned char tag)
{
    return tag == E_IPC_ATOM_EXT || tag == E_IPC_SMALL_ATOM_EXT || tag == E_IPC_ATOM_UTF8_EXT ||
           tag == E_IPC_SMALL_ATOM_UTF8_EXT || tag == E_IPC_ATOM_CACHE_REF;
}

// Node atom, then the fixed-width fields of a pid, port or reference. A node that is not an
// atom is malformed (and could otherwise nest pids in pids without bound).
TermWalk walk_node_then(Utils::BufferSerializer& bs, unsigned open, Pos fixed)
{
    if (!is_atom(*bs.get(1)))
        return TermWalk::unknown_tag;
    TermWalk w = walk_term(bs, open);
    if (w == TermWalk::ok)
        skip(bs, fixed);
    return w;
}

TermWalk walk_reference(Utils::BufferSerializer& bs, unsigned open, Pos creationWidth)
{
    Pos ids = bs.read_uint16();
    return walk_node_then(bs, open, creationWidth + 4 * ids);
}

TermWalk walk_list(Utils::BufferSerializer& bs, unsigned open)
{
    TermWalk w = walk_elements(bs, open, bs.read_uint32());
    return w == TermWalk::ok ? walk_term(bs, open + 1) : w;  // the tail is a term of its own
}

TermWalk walk_fun(Utils::BufferSerializer& bs)
{
    Pos total = bs.read_uint32();  // counts itself
    if (total < 4)
        return TermWalk::unknown_tag;
    skip(bs, total - 4);
    return TermWalk::ok;
}

}  // namespace

TermWalk walk_elements(Utils::BufferSerializer& bs, unsigned open, Pos count)
{
    if (open + 1 > IPC_MAX_TERM_DEPTH)
        return TermWalk::too_deep;
    // Each element takes at least one byte: a count beyond the bytes left is a cut-short term.
    if (!bs.has(count))
        throw Utils::Serializer::exception("", nullptr, bs.size(), bs.pos(), count);
    for (Pos i = 0; i < count; ++i) {
        TermWalk w = walk_term(bs, open + 1);
        if (w != TermWalk::ok)
            return w;
    }
    return TermWalk::ok;
}

TermWalk walk_term(Utils::BufferSerializer& bs, unsigned open)
{
    switch (bs.read_uint8()) {
    case E_IPC_ATOM_CACHE_REF:
    case E_IPC_SMALL_INTEGER_EXT: skip(bs, 1); return TermWalk::ok;
    case E_IPC_I4: skip(bs, 4); return TermWalk::ok;
    case E_IPC_NEW_FLOAT_EXT: skip(bs, 8); return TermWalk::ok;
    case E_IPC_FLOAT_EXT: skip(bs, 31); return TermWalk::ok;
    case E_IPC_ATOM_EXT:
    case E_IPC_ATOM_UTF8_EXT:
    case E_IPC_STRING_EXT: skip(bs, bs.read_uint16()); return TermWalk::ok;
    case E_IPC_SMALL_ATOM_EXT:
    case E_IPC_SMALL_ATOM_UTF8_EXT: skip(bs, bs.read_uint8()); return TermWalk::ok;
    case E_IPC_NIL: return TermWalk::ok;
    case E_IPC_BINARY_EXT: skip(bs, bs.read_uint32()); return TermWalk::ok;
    case E_IPC_BIT_BINARY_EXT: { Pos n = bs.read_uint32(); skip(bs, 1 + n); return TermWalk::ok; }
    case E_IPC_SMALL_BIG_EXT: skip(bs, 1 + Pos(bs.read_uint8())); return TermWalk::ok;
    case E_IPC_LARGE_BIG_EXT: skip(bs, 1 + Pos(bs.read_uint32())); return TermWalk::ok;
    case E_IPC_REFERENCE_EXT: return walk_node_then(bs, open, 4 + 1);
    case E_IPC_PORT_EXT: return walk_node_then(bs, open, 4 + 1);
    case E_IPC_NEW_PORT_EXT: return walk_node_then(bs, open, 4 + 4);
    case E_IPC_V4_PORT_EXT: return walk_node_then(bs, open, 8 + 4);
    case E_IPC_PID_EXT: return walk_node_then(bs, open, 4 + 4 + 1);
    case E_IPC_NEW_PID_EXT: return walk_node_then(bs, open, 4 + 4 + 4);
    case E_IPC_NEW_REFERENCE_EXT: return walk_reference(bs, open, 1);
    case E_IPC_NEWER_REFERENCE_EXT: return walk_reference(bs, open, 4);
    case E_IPC_SMALL_TUPLE_EXT: return walk_elements(bs, open, bs.read_uint8());
    case E_IPC_LARGE_TUPLE_EXT: return walk_elements(bs, open, bs.read_uint32());
    case E_IPC_MAP_EXT: return walk_elements(bs, open, 2 * Pos(bs.read_uint32()));
    case E_IPC_ARRAY: return walk_list(bs, open);
    case E_IPC_EXPORT_EXT: return walk_elements(bs, open, 3);
    case E_IPC_NEW_FUN_EXT: return walk_fun(bs);
    default: return TermWalk::unknown_tag;
    }
}

size_t get_size_helper(Utils::BufferSerializer& bs)
{
    Pos start = bs.pos();
    TermWalk w = walk_term(bs, 0);
    if (w == TermWalk::too_deep)
        throw Utils::Serializer::exception("term nested too deeply");
    if (w == TermWalk::unknown_tag)
        throw Utils::Serializer::exception("unknown term tag");
    return static_cast<size_t>(bs.pos() - start);
}

size_t get_size(Utils::BufferSerializer& bs)
{
    Pos start = bs.pos();
    try {
        size_t n = get_size_helper(bs);
        bs.set_pos(start);
        return n;
    } catch (...) {
        bs.set_pos(start);
        throw;
    }
}
