#include "nif/bloomset/src/nif_args.h"

#include <climits>

namespace bloomset {

bool atom_text(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text)
{
    unsigned length;
    if (!enif_get_atom_length(env, term, &length, ERL_NIF_LATIN1))
        return false;
    text.resize(length + 1);
    if (enif_get_atom(env, term, &text[0], length + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    text.resize(length);
    return true;
}

bool latin1_text::read(ErlNifEnv* env, ERL_NIF_TERM term)
{
    unsigned count;
    if (!enif_get_list_length(env, term, &count) || count == UINT_MAX)
        return false;
    size_t const needed = size_t(count) + 1;
    if (needed > sizeof m_local) {
        m_heap.resize(needed);
        m_data = m_heap.data();
    }
    if (enif_get_string(env, term, m_data, count + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    m_size = count;
    return true;
}

bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text)
{
    unsigned count;
    if (!enif_get_list_length(env, term, &count) || count == UINT_MAX)
        return false;
    text.resize(size_t(count) + 1);
    if (enif_get_string(env, term, &text[0], count + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    text.resize(count);
    return true;
}

bool uint64_list(ErlNifEnv* env, ERL_NIF_TERM list, std::vector<uint64_t>& values)
{
    return list_items(env, list, values, [](ErlNifEnv* e, ERL_NIF_TERM t, uint64_t& v) {
        ErlNifUInt64 value;
        if (!enif_get_uint64(e, t, &value))
            return false;
        v = value;
        return true;
    });
}

bool latin1_lists(ErlNifEnv* env, ERL_NIF_TERM list, std::vector<std::string>& texts)
{
    return list_items(env, list, texts, [](ErlNifEnv* e, ERL_NIF_TERM t, std::string& text) {
        return latin1_list(e, t, text);
    });
}

} // namespace bloomset
