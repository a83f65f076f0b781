/*
 * Checks each level that form_level has read against the hash-function and size limits before its
 * filter is copied. Sizes add up in m_total across levels, so the whole list stays within
 * max_list_bytes.
 */
#include "nif/bloomset/src/binary_form_reader.h"

#include "nif/bloomset/src/level_form.h"
#include "nif/bloomset/src/reaper.h"

namespace bloomset {

binary_form_reader::binary_form_reader(uint64_t max_hash_count, uint64_t max_list_bytes)
    : m_max_hash_count(max_hash_count), m_max_list_bytes(max_list_bytes), m_list(new_list())
{
}

bool binary_form_reader::start_level()
{
    const size_t size = m_level.size();
    m_total += size;
    if (!acceptable_level(m_level.hashfunc(), size, m_max_hash_count) || m_total > m_max_list_bytes)
        return false;
    // The level made here is what load() fills and then appends.
    m_new_level = m_filler.start_level(m_loaded, size, static_cast<int>(m_level.hashfunc()),
                                       m_level.wordcount());
    return true;
}

}  // namespace bloomset
