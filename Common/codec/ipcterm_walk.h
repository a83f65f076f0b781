// Walks encoded terms without decoding them: the measure behind get_size, the check that a
// tuple or list is whole, known and shallow enough before it is read, and walks of very long
// terms that stop between terms and go on later (a NIF reading a form of a gigabyte in steps).
// The walk keeps its own stack, never the thread's.
#pragma once

#include "Common/codec/ipcconst.h"
#include "Common/codec/serializer.h"

enum class TermWalk { ok, too_deep, unknown_tag, unfinished };

// Walks the term at the cursor and leaves the cursor behind it. `open` is the number of
// containers already entered above this term. A term cut short raises the cursor's overrun
// error; nothing is allocated, and no term deeper than IPC_MAX_TERM_DEPTH containers passes.
TermWalk walk_term(Utils::BufferSerializer& bs, unsigned open);

// Walks the `count` elements of a container entered below `open` containers.
TermWalk walk_elements(Utils::BufferSerializer& bs, unsigned open, Utils::Serializer::Pos count);

// The same walks, done a part at a time.
class TermWalker {
public:
    typedef Utils::Serializer::Pos Pos;

    // Begins a walk of the `count` elements of a container entered below `open` containers:
    // too_deep at once for one container too many, the overrun error when fewer bytes than
    // elements are left.
    TermWalk startElements(Utils::BufferSerializer& bs, unsigned open, Pos count);
    // Begins a walk of the one term at the cursor, below `open` containers.
    void startTerm(unsigned open);

    // Walks on while more() allows (at least a few terms): ok once the walk is done, with the
    // cursor behind it; unfinished when more() stopped it (the cursor between two terms).
    template <class More>
    TermWalk run(Utils::BufferSerializer& bs, More more)
    {
        for (unsigned steps = 1; m_top > 0; ++steps) {
            Frame& top = m_stack[m_top - 1];
            if (top.left > 0) {
                --top.left;
            } else if (top.tail) {
                top.tail = false;
            } else {
                --m_top;
                continue;
            }
            TermWalk w = walkOne(bs, top.open);
            if (w != TermWalk::ok)
                return w;
            if (steps % 64 == 0 && m_top > 0 && !more())
                return TermWalk::unfinished;
        }
        return TermWalk::ok;
    }

private:
    struct Frame {
        Pos left;       // elements still to walk
        unsigned open;  // containers above each of them
        bool tail;      // a list's tail follows its elements
    };

    TermWalk walkOne(Utils::BufferSerializer& bs, unsigned open);
    TermWalk push(Utils::BufferSerializer& bs, unsigned open, Pos count, bool tail);
    TermWalk nodeThen(Utils::BufferSerializer& bs, unsigned open, Pos fixed);

    Frame m_stack[IPC_MAX_TERM_DEPTH + 2];
    unsigned m_top = 0;
};
