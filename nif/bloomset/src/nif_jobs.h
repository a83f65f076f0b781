// The NIFs whose work grows with their input, as resumable jobs (nif_job.h). Each takes the
// instance the NIF was called in (its lists, settings and job type) and the arguments the NIF
// has already checked; every one answers as one uninterrupted call would:
// a query or a copy reads a pinned list, a load, copy or create builds its list privately and
// publishes it in one step at the end, and a call that drops a list gives its memory back
// before it answers.
#pragma once

#include "nif/bloomset/src/library_state.h"
#include "nif/bloomset/src/list_registry.h"

#include <erl_nif.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bloomset {

using list_ptr = list_registry::list_ptr;

// {ok, Categories} for the Latin-1 character list `url`, or badarg.
ERL_NIF_TERM islist(ErlNifEnv* env, library_ptr const& library, list_ptr const& list,
                    ERL_NIF_TERM url);
// ok after the words of `words` (each a Latin-1 character list) went into category catid;
// badarg for a word of another kind (nothing stored) or a list that would grow past
// max_list_bytes or a category past max_overflow_levels.
ERL_NIF_TERM set_words(ErlNifEnv* env, library_ptr const& library, list_ptr list, uint64_t catid,
                       ERL_NIF_TERM words);
// ok after `target` (bound empty) got one base level per size of `sizes`, or badarg.
ERL_NIF_TERM create_levels(ErlNifEnv* env, library_ptr const& library, list_ptr target,
                           ERL_NIF_TERM sizes);
// {ok, Levels}, or badarg when a filter binary cannot be had.
ERL_NIF_TERM serialize(ErlNifEnv* env, library_ptr const& library, list_ptr list);
// ok after `name` got the list of `levels` ([{ElemCount, HashCount, Filter}]), or badarg.
ERL_NIF_TERM deserialize(ErlNifEnv* env, library_ptr const& library, std::string name,
                         ERL_NIF_TERM levels);
// The same for the binary form.
ERL_NIF_TERM bdeserialize(ErlNifEnv* env, library_ptr const& library, std::string name,
                          ERL_NIF_TERM binary);
// ok after `to` got a copy of `source`.
ERL_NIF_TERM copy_list(ErlNifEnv* env, library_ptr const& library, std::string to, list_ptr source);
// `answer` once the dropped lists have been given back.
ERL_NIF_TERM after_reaping(ErlNifEnv* env, library_ptr const& library, const char* name,
                           ERL_NIF_TERM answer);

}  // namespace bloomset
