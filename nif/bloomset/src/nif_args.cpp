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

// One walk of the list for texts that fit the local buffer; only longer ones are measured
// first. enif_get_string answers 0 for an improper list or a character above 255 and a
// negative count when the buffer is too short.
bool latin1_text::read(ErlNifEnv* env, ERL_NIF_TERM term)
{
    int const got = enif_get_string(env, term, m_local, sizeof m_local, ERL_NIF_LATIN1);
    if (got > 0) {
        m_data = m_local;
        m_size = static_cast<size_t>(got) - 1;
        return true;
    }
    unsigned count;
    if (got == 0 || !enif_get_list_length(env, term, &count) || count == UINT_MAX)
        return false;
    m_heap.resize(size_t(count) + 1);
    if (enif_get_string(env, term, m_heap.data(), count + 1, ERL_NIF_LATIN1) <= 0)
        return false;
    m_data = m_heap.data();
    m_size = count;
    return true;
}

bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text)
{
    latin1_text read;
    if (!read.read(env, term))
        return false;
    text.assign(read.data(), read.size());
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
