// A list argument of a NIF read a piece at a time, so that a list of any length is read over
// several slices of a job: the rest of the list is a term carried from slice to slice.
#pragma once

#include "Common/NifBudget.h"

#include <erl_nif.h>

#include <cstddef>

namespace Utils {

enum class ListWalk { more, done, bad };

// The next element of a list: true with `head`, `tail` moved on; false at its end, with
// `proper` telling whether that end is [].
inline bool nextListCell(ErlNifEnv* env, ERL_NIF_TERM& tail, ERL_NIF_TERM& head, bool& proper)
{
    if (enif_get_list_cell(env, tail, &head, &tail))
        return true;
    proper = enif_is_empty_list(env, tail) != 0;
    return false;
}

// Checks the elements of a list from `tail` on, counting them in `count`, and asks the budget
// after every `perQuestion` of them: done at its end, bad for a list that is not proper or an
// element check() refuses, more when the budget is spent.
template <typename Check>
ListWalk checkListElements(ErlNifEnv* env, ERL_NIF_TERM& tail, const NifBudget& budget,
                           size_t& count, size_t perQuestion, Check check)
{
    for (;;) {
        ERL_NIF_TERM head;
        bool proper;
        if (!nextListCell(env, tail, head, proper))
            return proper ? ListWalk::done : ListWalk::bad;
        if (!check(head))
            return ListWalk::bad;
        if (++count % perQuestion == 0 && budget.spent())
            return ListWalk::more;
    }
}

}  // namespace Utils
