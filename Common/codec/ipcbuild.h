// Building a tuple or list in place, in the buffer that holds the whole reply, instead of in a
// sub-buffer copied into its parent. Part of the term codec: included at the end of
// Common/codec/ipcparams.h, which is the header to include.
//
// Which one do I use:
// - addparam(out, value) writes any value, container or record whole: start there.
// - A tuple or list whose elements you append yourself in one scope: CIPCParams::InPlace. Open,
//   append, then close() (or closeList(), which writes a list without elements as the codec
//   writes every empty list, [[]]); a throw before that leaves no half-written term behind.
// - A tuple or list opened in one place and closed in another (a writer that keeps its own stack
//   instead of recursing): open() gives a Nested that close(), closeList() or abandon() take.
// - Going back to a point, dropping whatever was appended after it (an error reply in place of
//   a half-written answer): mark() and rewind().
// - A last element whose bytes are made later, in pieces, by whoever sends the buffer (tail()):
//   addTail() (Common/codec/TermTail.h). Nothing may follow it, and a buffer that holds one goes
//   into another only as its last element (a tuple's, or raw), never into a list.
// add(sub, kind) gives the same bytes as InPlace from a finished sub-buffer, copying them twice.
#pragma once

// A tuple (E_IPC_SMALL_TUPLE_EXT) or list (E_IPC_ARRAY) being built: open it, append its
// elements to the buffer, close it; abandon() drops it with everything appended since. The
// result is the bytes add(sub, kind) gives for a sub-buffer of the same elements; a tuple of
// more than 255 elements becomes LARGE_TUPLE_EXT.
struct CIPCParams::Nested {
    ipc_types_t kind;
    size_t at;           // byte offset of the tag
    size_t countBefore;  // m_item_count when it was opened
};

// A point of the building to go back to.
struct CIPCParams::Mark {
    size_t at;
    size_t count;
    bool tail;
};

inline CIPCParams::Mark CIPCParams::mark() const
{
    return Mark{adv.length(), m_item_count, bool(m_tail)};
}

// Opens on construction; a writer that throws before close() leaves no half-written term.
class CIPCParams::InPlace {
public:
    InPlace(CIPCParams& buffer, ipc_types_t kind) : m_buffer(buffer), m_nested(buffer.open(kind)) {}
    ~InPlace()
    {
        if (!m_closed)
            m_buffer.abandon(m_nested);
    }
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    void close()
    {
        m_buffer.close(m_nested);
        m_closed = true;
    }
    // A list closed as the codec writes lists: one without elements holds [] ([[]]).
    void closeList()
    {
        m_buffer.closeList(m_nested);
        m_closed = true;
    }

private:
    CIPCParams& m_buffer;
    Nested m_nested;
    bool m_closed = false;
};
