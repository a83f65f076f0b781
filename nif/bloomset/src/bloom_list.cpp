#include "nif/bloomset/src/bloom_list.h"

#include <algorithm>
#include <limits>

namespace {

using level_ptr = fbl_t::level_ptr;

level_ptr copy_level(bloomset_dict_bloom_field_t const& from, int weight)
{
    level_ptr level(new bloomset_dict_bloom_field_t(weight, static_cast<int>(from.byte_count())));
    level->copy_from(from);
    return level;
}

} // namespace

bool fbl_t::create(std::vector<uint64_t> const& level_size, int64_t limit_bytes)
{
    std::vector<int> bytes;
    bytes.reserve(level_size.size());
    for (uint64_t n : level_size) {
        int64_t const b = bloomset::level_bytes(n, limit_bytes);
        if (b < 0)
            return false;
        bytes.push_back(static_cast<int>(b));
    }
    std::vector<level_ptr> levels;
    levels.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        levels.emplace_back(new bloomset_dict_bloom_field_t(static_cast<int>(i), bytes[i]));

    std::lock_guard<std::mutex> guard(mutex);
    m_level_size = level_size;
    tbl = std::move(levels);
    return true;
}

uint64_t fbl_t::capacity(uint64_t catid) const
{
    // A category of capacity 0 would spill every word into a new empty level.
    if (catid < m_level_size.size())
        return std::max<uint64_t>(1, m_level_size[catid]);
    return std::numeric_limits<uint64_t>::max();
}

bool fbl_t::contains(uint64_t catid, uint64_t hash) const
{
    if (catid >= tbl.size())
        return false;
    if (tbl[catid]->is_contain(hash))
        return true;
    if (!m_fExtended || catid >= extend_tbl.size())
        return false;
    for (auto const& level : extend_tbl[catid])
        if (level->is_contain(hash))
            return true;
    return false;
}

bloomset_dict_bloom_field_t& fbl_t::overflow_level_with_room(uint64_t catid)
{
    uint64_t const cap = capacity(catid);
    if (extend_tbl.empty())
        extend_tbl.resize(tbl.size());
    auto& chain = extend_tbl[catid];
    for (auto& level : chain)
        if (level->elem_count() < cap)
            return *level;
    chain.emplace_back(new bloomset_dict_bloom_field_t(
        static_cast<int>(catid), static_cast<int>(tbl[catid]->byte_count())));
    return *chain.back();
}

void fbl_t::store(uint64_t catid, uint64_t hash)
{
    m_bModified.store(true);
    bloomset_dict_bloom_field_t& base = *tbl[catid];
    if (base.elem_count() < capacity(catid)) {
        base.insert_hash(hash);
        return;
    }
    m_fExtended = true;
    overflow_level_with_room(catid).insert_hash(hash);
}

bool fbl_t::set(uint64_t catid, std::vector<std::string> const& words)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (catid >= tbl.size())
            return false;
    }
    for (auto const& word : words) {
        uint64_t const hash = get_hash(word);
        std::lock_guard<std::mutex> guard(mutex);
        // A clear() or create() in between may have changed the row of categories.
        if (catid >= tbl.size())
            break;
        if (!contains(catid, hash))
            store(catid, hash);
    }
    return true;
}

bool fbl_t::ismatch(uint64_t id, std::string const& url) const
{
    uint64_t const hash = get_hash(url);
    std::lock_guard<std::mutex> guard(mutex);
    return contains(id, hash);
}

bool fbl_t::ismatch(std::vector<uint64_t>& cats, char const* url, size_t len) const
{
    uint64_t const hash = get_hash(url, len);
    std::lock_guard<std::mutex> guard(mutex);
    for (size_t i = 0; i < tbl.size(); ++i)
        if (tbl[i]->is_contain(hash))
            cats.push_back(i);
    if (m_fExtended)
        for (size_t i = 0; i < extend_tbl.size(); ++i)
            for (auto const& level : extend_tbl[i])
                if (level->is_contain(hash))
                    cats.push_back(i);
    return !cats.empty();
}

bool fbl_t::ismatch(std::vector<uint64_t>& cats, std::string const& url) const
{
    return ismatch(cats, url.data(), url.size());
}

void fbl_t::clear()
{
    std::vector<uint64_t> sizes;
    {
        std::lock_guard<std::mutex> guard(mutex);
        tbl.clear();
        extend_tbl.clear();
        m_bModified.store(false);
        sizes = m_level_size;
    }
    create(sizes);
}

void fbl_t::copy_from(fbl_t const& from)
{
    if (&from == this)
        return;
    std::lock_guard<std::mutex> mine(mutex);
    std::lock_guard<std::mutex> theirs(from.mutex);
    tbl.clear();
    for (size_t i = 0; i < from.tbl.size(); ++i)
        tbl.push_back(copy_level(*from.tbl[i], static_cast<int>(i)));
    extend_tbl.clear();
    extend_tbl.resize(from.extend_tbl.size());
    for (size_t i = 0; i < from.extend_tbl.size(); ++i)
        for (auto const& level : from.extend_tbl[i])
            extend_tbl[i].push_back(copy_level(*level, static_cast<int>(i)));
    m_level_size = from.m_level_size;
    m_fExtended = from.m_fExtended;
}

void fbl_t::add_loaded_level(uint64_t elem_count, int hash_count, uint8_t const* bytes,
                             size_t size)
{
    std::lock_guard<std::mutex> guard(mutex);
    level_ptr level(new bloomset_dict_bloom_field_t(static_cast<int>(tbl.size()),
                                                    static_cast<int>(size)));
    level->set_hash_count(hash_count);
    level->set_elem_count(elem_count);
    level->assign_bytes(bytes, size);
    tbl.push_back(std::move(level));
}

size_t fbl_t::category_count() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return tbl.size();
}

size_t fbl_t::overflow_count(uint64_t catid) const
{
    std::lock_guard<std::mutex> guard(mutex);
    return catid < extend_tbl.size() ? extend_tbl[catid].size() : 0;
}
