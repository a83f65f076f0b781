// Walks one encoded term without decoding it: the measure behind get_size and the check that
// a tuple or list is whole, known and shallow enough before it is copied out.
#pragma once

#include "Common/codec/serializer.h"

enum class TermWalk { ok, too_deep, unknown_tag };

// Walks the term at the cursor and leaves the cursor behind it. `open` is the number of
// containers already entered above this term. A term cut short raises the cursor's overrun
// error; nothing is allocated, and recursion stops at IPC_MAX_TERM_DEPTH containers.
TermWalk walk_term(Utils::BufferSerializer& bs, unsigned open);

// Walks the `count` elements of a container entered below `open` containers.
TermWalk walk_elements(Utils::BufferSerializer& bs, unsigned open, Utils::Serializer::Pos count);
