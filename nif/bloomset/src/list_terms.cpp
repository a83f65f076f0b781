/*
 * Turns a list's base levels into an Erlang term and back. list_form copies each level's filter
 * into a fresh binary and pairs it with the level's element and hash counts. load_list_form reads
 * the same three-tuples in order, checks each against the settings, and appends it to the list.
 */
#include "nif/bloomset/src/list_terms.h"

#include "nif/bloomset/src/level_form.h"

#include <cstring>
#include <vector>

namespace bloomset {

namespace {

ERL_NIF_TERM level_term(ErlNifEnv* env, bloomset_dict_bloom_field_t const& level,
                        ErlNifBinary& filter)
{
    return enif_make_tuple3(env, enif_make_uint64(env, level.elem_count()),
                            enif_make_int(env, level.hash_count()),
                            enif_make_binary(env, &filter));
}

} // namespace

bool list_form(ErlNifEnv* env, fbl_t const& list, ERL_NIF_TERM& form)
{
    std::vector<ERL_NIF_TERM> levels;
    // The callback returns false when a filter binary cannot be allocated. list_form then returns
    // false and builds no form.
    bool const complete = list.for_each_base_level([&](bloomset_dict_bloom_field_t const& level) {
        ErlNifBinary filter;
        if (!enif_alloc_binary(level.byte_count(), &filter))
            return false;
        // An empty level copies nothing, so its data() is not read.
        if (level.byte_count() != 0)
            std::memcpy(filter.data, level.data(), level.byte_count());
        levels.push_back(level_term(env, level, filter));
        return true;
    });
    if (!complete)
        return false;
    form = enif_make_tuple2(env, enif_make_atom(env, "ok"),
                            enif_make_list_from_array(env, levels.data(),
                                                      static_cast<unsigned>(levels.size())));
    return true;
}

bool load_list_form(ErlNifEnv* env, ERL_NIF_TERM levels, nif_settings const& settings,
                    fbl_t& list)
{
    unsigned length;
    // The length is not used: the call only refuses an improper list before any level is appended.
    // A bad element met later still leaves the earlier levels appended.
    if (!enif_get_list_length(env, levels, &length))
        return false;
    ERL_NIF_TERM head;
    while (enif_get_list_cell(env, levels, &head, &levels)) {
        int arity;
        const ERL_NIF_TERM* fields;
        ErlNifUInt64 elem_count;
        ErlNifUInt64 hash_count;
        ErlNifBinary filter;
        if (!enif_get_tuple(env, head, &arity, &fields) || arity != 3 ||
            !enif_get_uint64(env, fields[0], &elem_count) ||
            !enif_get_uint64(env, fields[1], &hash_count) ||
            !enif_inspect_binary(env, fields[2], &filter))
            return false;
        // Only the low 32 bits are kept before the value becomes an int, so 4294967299 becomes 3.
        // acceptable_level judges that value.
        int const hashes = static_cast<int>(static_cast<uint32_t>(hash_count));
        if (!acceptable_level(hashes, filter.size, settings.max_hash_count))
            return false;
        list.add_loaded_level(elem_count, hashes, filter.data, filter.size);
    }
    return true;
}

} // namespace bloomset
