#include "nif/bloomset/src/binary_form_reader.h"

#include "nif/bloomset/src/level_form.h"
#include "nif/bloomset/src/reaper.h"

namespace bloomset {

binary_form_reader::binary_form_reader(uint64_t max_hash_count, uint64_t max_list_bytes)
    : m_max_hash_count(max_hash_count), m_max_list_bytes(max_list_bytes),
      m_list(new_list())
{
}

bool binary_form_reader::start_level()
{
    const size_t size = m_level.size();
    m_total += size;
    if (!acceptable_level(m_level.hashfunc(), size, m_max_hash_count) || m_total > m_max_list_bytes)
        return false;
    m_new_level = bloomset_dict_bloom_field_t::make(static_cast<int>(m_loaded), static_cast<int>(size));
    m_new_level->set_hash_count(static_cast<int>(m_level.hashfunc()));
    m_new_level->set_elem_count(m_level.wordcount());
    m_filler.start(size);
    return true;
}

} // namespace bloomset
