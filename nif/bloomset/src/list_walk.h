// Lists of the arguments read a piece at a time, so that a list of any length is read over
// several steps of a call: the rest of the list is a term carried from step to step.
#pragma once

#include "Common/NifListWalk.h"
#include "nif/bloomset/src/slice.h"

#include <erl_nif.h>

#include <cstdint>

namespace bloomset {

using walk = Utils::ListWalk;
using Utils::nextListCell;

// Checks the elements of a list from `tail` on while the step has time, counting them: done at
// its end, bad for a list that is not proper or an element check() refuses.
template <typename Check>
walk check_elements(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s, size_t& count, Check check)
{
    return Utils::checkListElements(env, tail, s, count, 256, check);
}

// The FNV-1a hash of a character list of Latin-1 codes read in one call when it holds at most
// 511 of them (the usual word or url): done with `hash`, bad for anything but such a list,
// more for a longer one, which latin1_hasher reads in pieces.
walk hash_if_short(ErlNifEnv* env, ERL_NIF_TERM text, uint64_t& hash);

// A character list of Latin-1 codes (integers 0 to 255) read from `tail` while the step has
// time, hashed with FNV-1a as it goes: `done` at its end, `bad` for anything but a proper list
// of such codes.
class latin1_hasher {
public:
    walk run(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s);
    uint64_t hash() const { return m_hash; }
    void restart() { m_hash = offset_basis; }

private:
    static constexpr uint64_t offset_basis = 0xcbf29ce484222325ULL;
    uint64_t m_hash = offset_basis;
};

}  // namespace bloomset
