/*
 * Holds a list's categories, each a base Bloom level plus a map of overflow chains, all guarded by
 * one mutex. create sizes and builds the levels outside the lock, then swaps them in through
 * adopt_held. set hashes each word before taking the lock and stores it through insert_held, which
 * fills the base level up to its capacity and then the overflow chain. Queries probe the base
 * levels, then the overflow levels, sharing one hash_positions. Every path that adds or removes a
 * level keeps m_bytes and m_levels up to date, since cheap_to_free and the byte bounds depend on
 * them.
 */
#include "nif/bloomset/src/bloom_list.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

using level_ptr = fbl_t::level_ptr;

level_ptr copy_level(bloomset_dict_bloom_field_t const& from, int weight)
{
    // The copy has the same byte count, so its bits sit at the same positions; copy_from then
    // brings over the bits and the counts.
    level_ptr level =
        bloomset_dict_bloom_field_t::make(weight, static_cast<int>(from.byte_count()));
    level->copy_from(from);
    return level;
}

// Lists below these are freed at once when dropped; larger ones are given back in steps.
constexpr size_t cheap_levels = 256;
// 4 MiB; a list is cheap to free only under both limits.
constexpr uint64_t cheap_bytes = 4u << 20;

}  // namespace

// Every size is checked before any level is built, so a false answer leaves the list as it was.
bool fbl_t::create(std::vector<uint64_t> const& level_size, int64_t limit_bytes, uint64_t max_bytes)
{
    std::vector<int> bytes;
    bytes.reserve(level_size.size());
    uint64_t total = 0;
    for (uint64_t n : level_size) {
        int64_t const b = bloomset::level_bytes(n, limit_bytes);
        if (b < 0)
            return false;
        total += static_cast<uint64_t>(b);
        // The total is checked as it grows. Example: sizes needing 3 and 4 bytes with max_bytes 6
        // fail at the second size.
        if (total > max_bytes)
            return false;
        bytes.push_back(static_cast<int>(b));
    }
    levels_t levels;
    for (size_t i = 0; i < bytes.size(); ++i)
        levels.push_back(bloomset_dict_bloom_field_t::make(static_cast<int>(i), bytes[i]));

    // Only the swap needs the lock; building the levels beforehand keeps readers waiting for less
    // time.
    std::lock_guard<std::mutex> guard(mutex);
    adopt_held(sizes_t(level_size.begin(), level_size.end()), std::move(levels), total);
    return true;
}

void fbl_t::adopt_held(sizes_t sizes, levels_t levels, uint64_t bytes)
{
    m_level_size = std::move(sizes);
    tbl = std::move(levels);
    // Old overflow chains belong to the old row of categories, so they are dropped and the
    // overflow mark is cleared.
    extend_tbl.clear();
    m_fExtended = false;
    m_bytes = bytes;
    m_levels = tbl.size();
}

// Recounts from scratch, for lists whose levels were replaced wholesale.
void fbl_t::recount_held()
{
    m_bytes = 0;
    m_levels = tbl.size();
    for (auto const& level : tbl)
        m_bytes += level->byte_count();
    for (auto const& chain : extend_tbl) {
        m_levels += chain.second.levels.size();
        for (auto const& level : chain.second.levels)
            m_bytes += level->byte_count();
    }
}

uint64_t fbl_t::capacity(uint64_t catid) const
{
    // A category of capacity 0 would spill every word into a new empty level.
    if (catid < m_level_size.size())
        return std::max<uint64_t>(1, m_level_size[catid]);
    // Categories with no recorded size (those of loaded lists) take words into their base level
    // without limit.
    return std::numeric_limits<uint64_t>::max();
}

bool fbl_t::contains(uint64_t catid, uint64_t hash) const
{
    if (catid >= tbl.size())
        return false;
    // Overflow levels share the base level's byte count, so the positions worked out for the base
    // level are reused across the whole chain.
    hash_positions positions(hash);
    if (probe(*tbl[catid], positions))
        return true;
    // Skips the map lookup while no overflow level exists.
    if (!m_fExtended)
        return false;
    auto it = extend_tbl.find(catid);
    if (it == extend_tbl.end())
        return false;
    for (auto const& level : it->second.levels)
        if (probe(*level, positions))
            return true;
    return false;
}

bloomset_dict_bloom_field_t* fbl_t::overflow_level_with_room(uint64_t catid, bounds const& limits)
{
    uint64_t const cap = capacity(catid);
    // operator[] leaves an empty chain for a category that had none; release_some later drops such
    // empty entries.
    overflow_chain& overflow = extend_tbl[catid];
    chain_t& chain = overflow.levels;
    size_t& room = overflow.first_room;
    // Levels fill in order, so first_room only ever moves forward past full levels.
    while (room < chain.size() && chain[room]->elem_count() >= cap)
        ++room;
    if (room < chain.size())
        return chain[room].get();
    size_t const bytes = tbl[catid]->byte_count();
    // Example: with overflow_levels 4096, a chain of 4096 full levels yields null. A new level
    // that would push m_bytes past list_bytes yields null as well.
    if (chain.size() >= limits.overflow_levels || m_bytes + bytes > limits.list_bytes)
        return nullptr;
    chain.push_back(
        bloomset_dict_bloom_field_t::make(static_cast<int>(catid), static_cast<int>(bytes)));
    m_bytes += bytes;
    ++m_levels;
    return chain.back().get();
}

fbl_t::insert_result fbl_t::insert_held(uint64_t catid, uint64_t hash, bounds const& limits)
{
    // A create() in between may have changed the row of categories.
    if (catid >= tbl.size())
        return insert_result::no_category;
    // The presence check keeps a word that the list already reports from being counted again.
    if (contains(catid, hash))
        return insert_result::present;
    bloomset_dict_bloom_field_t& base = *tbl[catid];
    if (base.elem_count() < capacity(catid)) {
        m_bModified.store(true);
        base.insert_hash(hash);
        return insert_result::stored;
    }
    bloomset_dict_bloom_field_t* level = overflow_level_with_room(catid, limits);
    if (level == nullptr)
        return insert_result::full;
    m_bModified.store(true);
    // Set so that queries start probing overflow levels.
    m_fExtended = true;
    level->insert_hash(hash);
    return insert_result::stored;
}

bool fbl_t::set(uint64_t catid, std::vector<std::string> const& words, bounds const& limits)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A category missing from the start gives false. One that vanishes midway, through a
        // create() that replaces the row, ends the loop with true.
        if (catid >= tbl.size())
            return false;
    }
    for (auto const& word : words) {
        // Hashing happens outside the lock, and the lock is taken once per word, so readers and
        // writers can interleave between words.
        uint64_t const hash = get_hash(word);
        std::lock_guard<std::mutex> guard(mutex);
        insert_result const result = insert_held(catid, hash, limits);
        if (result == insert_result::no_category)
            break;
        // Words stored before the full one stay stored.
        if (result == insert_result::full)
            return false;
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
    probe_cursor at;
    // more() always allows, so probe_held probes every level in this single call.
    probe_held(hash, at, cats, [] { return true; });
    return !cats.empty();
}

bool fbl_t::ismatch(std::vector<uint64_t>& cats, std::string const& url) const
{
    return ismatch(cats, url.data(), url.size());
}

void fbl_t::clear()
{
    sizes_t sizes;
    {
        // The sizes are copied under the lock, and create is called after the lock is released,
        // because create takes the same mutex and std::mutex may not be locked twice by one
        // thread.
        std::lock_guard<std::mutex> guard(mutex);
        tbl.clear();
        extend_tbl.clear();
        m_bytes = 0;
        m_levels = 0;
        m_bModified.store(false);
        sizes = m_level_size;
    }
    create(std::vector<uint64_t>(sizes.begin(), sizes.end()));
}

void fbl_t::copy_from(fbl_t const& from)
{
    // Copying from itself would lock the same mutex twice.
    if (&from == this)
        return;
    std::lock_guard<std::mutex> mine(mutex);
    std::lock_guard<std::mutex> theirs(from.mutex);
    tbl.clear();
    for (size_t i = 0; i < from.tbl.size(); ++i)
        tbl.push_back(copy_level(*from.tbl[i], static_cast<int>(i)));
    extend_tbl.clear();
    // Copied chains start with first_room 0; insert_held moves it forward past full levels on the
    // next insert.
    for (auto const& chain : from.extend_tbl)
        for (auto const& level : chain.second.levels)
            extend_tbl[chain.first].levels.push_back(
                copy_level(*level, static_cast<int>(chain.first)));
    m_level_size = from.m_level_size;
    m_fExtended = from.m_fExtended;
    recount_held();
}

void fbl_t::add_loaded_level(uint64_t elem_count, int hash_count, uint8_t const* bytes, size_t size)
{
    // The new category's number is the current category count.
    level_ptr level = bloomset_dict_bloom_field_t::make(static_cast<int>(category_count()),
                                                        static_cast<int>(size));
    level->set_hash_count(hash_count);
    level->set_elem_count(elem_count);
    // The hash and element counts are set before the bytes; the level is added to the list only
    // once it is complete.
    level->assign_bytes(bytes, size);
    append_base_level(std::move(level));
}

void fbl_t::append_base_level(level_ptr level)
{
    std::lock_guard<std::mutex> guard(mutex);
    m_bytes += level->byte_count();
    ++m_levels;
    tbl.push_back(std::move(level));
}

void fbl_t::append_overflow_level(size_t category, level_ptr level)
{
    std::lock_guard<std::mutex> guard(mutex);
    m_bytes += level->byte_count();
    ++m_levels;
    extend_tbl[category].levels.push_back(std::move(level));
}

void fbl_t::append_base_level(level_ptr level, uint64_t size)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Recording the size gives this category a capacity, unlike add_loaded_level.
    m_level_size.push_back(size);
    m_bytes += level->byte_count();
    ++m_levels;
    tbl.push_back(std::move(level));
}

void fbl_t::mark_extended(bool extended)
{
    std::lock_guard<std::mutex> guard(mutex);
    m_fExtended = extended;
}

void fbl_t::end_writer(bool& waiting)
{
    std::lock_guard<std::mutex> guard(mutex);
    // A second call changes nothing, because waiting has already been cleared.
    if (waiting) {
        --m_writers_waiting;
        waiting = false;
    }
}

void fbl_t::unpin(bool& pinned) const
{
    std::lock_guard<std::mutex> guard(mutex);
    // Like end_writer, this only decrements once per pin.
    if (pinned) {
        --m_readers;
        pinned = false;
    }
}

size_t fbl_t::category_count() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return tbl.size();
}

size_t fbl_t::overflow_count(uint64_t catid) const
{
    std::lock_guard<std::mutex> guard(mutex);
    auto it = extend_tbl.find(catid);
    return it == extend_tbl.end() ? 0 : it->second.levels.size();
}

uint64_t fbl_t::level_probes() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return m_probes;
}

uint64_t fbl_t::level_bytes() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return m_bytes;
}

bool fbl_t::cheap_to_free() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return m_levels <= cheap_levels && m_bytes <= cheap_bytes;
}

bool fbl_t::release_some(size_t most)
{
    std::lock_guard<std::mutex> guard(mutex);
    size_t spent = 0;
    while (spent < most) {
        // Trailing categories with empty chains are dropped first, so that back() is taken only
        // from a non-empty chain.
        while (!extend_tbl.empty() && extend_tbl.rbegin()->second.levels.empty())
            extend_tbl.erase(std::prev(extend_tbl.end()));
        bloomset_dict_bloom_field_t* last = nullptr;
        if (!extend_tbl.empty()) {
            last = extend_tbl.rbegin()->second.levels.back().get();
        } else if (!tbl.empty()) {
            last = tbl.back().get();
        } else if (!m_level_size.empty()) {
            // The row of sizes goes in blocks too.
            for (int i = 0; i < 512 && !m_level_size.empty(); ++i)
                m_level_size.pop_back();
            spent += 4096;
            continue;
        } else {
            return true;
        }
        // The piece is at least 1 byte, so a level of 0 bytes still gets a release call.
        size_t const piece = std::min(most - spent, std::max<size_t>(last->byte_count(), 1));
        // A level is removed, and its bytes subtracted, only once it reports that all its memory
        // has been given back; otherwise the next call resumes with it.
        if (last->release_some(piece)) {
            m_bytes -= std::min<uint64_t>(m_bytes, last->byte_count());
            --m_levels;
            if (!extend_tbl.empty())
                extend_tbl.rbegin()->second.levels.pop_back();
            else
                tbl.pop_back();
        }
        // Example: with most 10000 and levels of 100 bytes, spent goes 0, 4096, 8192, 12288, so at
        // most three levels are freed per call.
        spent += std::max<size_t>(piece, 4096);  // each level costs a free at least
    }
    return tbl.empty() && extend_tbl.empty() && m_level_size.empty();
}
