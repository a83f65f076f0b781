// Readers of the NIF arguments: atoms as names, character lists as Latin-1 bytes, lists of
// unsigned integers. Each answers false for a term of the wrong kind.
#pragma once

#include <erl_nif.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bloomset {

// The atom's Latin-1 text.
bool atom_text(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text);

// A proper list of integers 0..255 as bytes (a binary is refused).
bool latin1_list(ErlNifEnv* env, ERL_NIF_TERM term, std::string& text);

// The same into a buffer that needs no allocation for texts of usual length (queries).
class latin1_text {
public:
    latin1_text() = default;
    latin1_text(latin1_text const&) = delete;
    latin1_text& operator=(latin1_text const&) = delete;

    bool read(ErlNifEnv* env, ERL_NIF_TERM term);
    char const* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    char m_local[512];
    std::vector<char> m_heap;
    char* m_data = m_local;
    size_t m_size = 0;
};

// Every element of a proper list read with read_item; false at the first that does not read.
template <typename Item, typename Read>
bool list_items(ErlNifEnv* env, ERL_NIF_TERM list, std::vector<Item>& items, Read read_item)
{
    unsigned length;
    if (!enif_get_list_length(env, list, &length))
        return false;
    items.clear();
    items.reserve(length);
    ERL_NIF_TERM head;
    while (enif_get_list_cell(env, list, &head, &list)) {
        Item item;
        if (!read_item(env, head, item))
            return false;
        items.push_back(std::move(item));
    }
    return true;
}

bool uint64_list(ErlNifEnv* env, ERL_NIF_TERM list, std::vector<uint64_t>& values);
bool latin1_lists(ErlNifEnv* env, ERL_NIF_TERM list, std::vector<std::string>& texts);

} // namespace bloomset
