// One named Bloom list: a row of categories numbered from 0, each with a base level sized for
// an expected number of words and, once that is full, a chain of overflow levels of the same
// size. Every member is safe to call from several threads at once.
//
// NIF calls that take more than a slice of a scheduler work on a list in steps (the jobs of
// nif_jobs.h): a reader that spans several steps pins the list, so that it answers as one
// uninterrupted call would, and writers wait (yielding) for it; readers that have not begun
// wait for writers already waiting, so neither side starves. Members named ..._held are for the
// work functions of as_reader/as_writer, which hold the list's mutex.
#pragma once

#include "nif/bloomset/src/bloom_dict.h"
#include "nif/bloomset/src/level_sizing.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class fbl_t {
public:
    using level_ptr = std::unique_ptr<bloomset_dict_bloom_field_t>;
    // A category's overflow levels grow in blocks: a chain of many levels is never copied
    // whole into fresh memory on the way.
    using chain_t = std::deque<level_ptr>;
    static constexpr uint64_t unlimited = UINT64_MAX;

    // How far `set` may grow a list. Every stored word and every query probes all overflow
    // levels of its category, so their number bounds the cost of both.
    struct bounds {
        uint64_t list_bytes = unlimited;       // base and overflow levels together
        uint64_t overflow_levels = unlimited;  // of one category
    };
    // The NIF library's overflow levels of one category unless its load_info says otherwise:
    // a category that holds 4097 times the words it was made for is no list's plan, and a
    // query still probes its levels well within a step.
    static constexpr uint64_t default_overflow_levels = 4096;

    fbl_t() = default;
    fbl_t(fbl_t const&) = delete;
    fbl_t& operator=(fbl_t const&) = delete;

    // One base level per size. Answers false, changing nothing, when a size needs a level
    // larger than limit_bytes (or larger than the sizing can represent), or the levels together
    // would hold more than max_bytes.
    bool create(std::vector<uint64_t> const& level_size,
                int64_t limit_bytes = bloomset::largest_level_bytes,
                uint64_t max_bytes = unlimited);

    // Adds the words that category catid does not report yet; false when there is no such
    // category, or when a word needs an overflow level past one of the bounds (the words
    // before it stay stored).
    bool set(uint64_t catid, std::vector<std::string> const& words, bounds const& limits);
    bool set(uint64_t catid, std::vector<std::string> const& words)
    {
        return set(catid, words, bounds{});
    }

    bool ismatch(uint64_t id, std::string const& url) const;
    // Appends the category of each level that contains url (base levels first, then the
    // overflow levels) and answers whether any did.
    bool ismatch(std::vector<uint64_t>& cats, char const* url, size_t len) const;
    bool ismatch(std::vector<uint64_t>& cats, std::string const& url) const;

    // Empties every level and re-creates the base levels from the stored sizes.
    void clear();
    // Makes this freshly constructed list a copy of from; the modified flag keeps its value.
    void copy_from(fbl_t const& from);

    // Appends a base level loaded from a stored form. Such a list has no level sizes: its
    // categories take new words into their base levels without limit.
    void add_loaded_level(uint64_t elem_count, int hash_count, uint8_t const* bytes, size_t size);
    // The same for a level filled by its maker, piece by piece; a copied list's levels come
    // with their level size.
    void append_base_level(level_ptr level);
    void append_base_level(level_ptr level, uint64_t size);
    void append_overflow_level(size_t category, level_ptr level);

    // Calls visit(level) for each base level in category order, each under the mutex;
    // stops and answers false as soon as visit does.
    template <typename Visit>
    bool for_each_base_level(Visit visit) const
    {
        for (size_t i = 0;; ++i) {
            std::lock_guard<std::mutex> guard(mutex);
            if (i >= tbl.size())
                return true;
            if (!visit(static_cast<bloomset_dict_bloom_field_t const&>(*tbl[i])))
                return false;
        }
    }

    size_t category_count() const;
    size_t overflow_count(uint64_t catid) const;
    // Levels probed so far by queries and by the presence checks of stored words: the work
    // that the bounds keep in check.
    uint64_t level_probes() const;
    // Bytes of all levels, base and overflow.
    uint64_t level_bytes() const;
    bool is_modified() const { return m_bModified.load(); }
    void reset_modified() { m_bModified.store(false); }

    // --- Work in steps ---------------------------------------------------------------------

    // Runs work() under the mutex when no reader is pinned (answers true); otherwise marks the
    // caller as a waiting writer and answers false: the caller yields and comes back.
    // `waiting` belongs to the caller and starts false; end_writer() clears it if need be.
    template <typename Work>
    bool as_writer(bool& waiting, Work work)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (m_readers > 0) {
            if (!waiting) {
                ++m_writers_waiting;
                waiting = true;
            }
            return false;
        }
        if (waiting) {
            --m_writers_waiting;
            waiting = false;
        }
        work();
        return true;
    }
    void end_writer(bool& waiting);

    // Runs work() (answering whether the reader is done) under the mutex, pinning the list
    // from the first step on until work() answers true. Answers false without running it when
    // the reader has not begun and writers are waiting.
    template <typename Work>
    bool as_reader(bool& pinned, Work work) const
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!pinned) {
            if (m_writers_waiting > 0)
                return false;
            ++m_readers;
            pinned = true;
        }
        if (work()) {
            --m_readers;
            pinned = false;
        }
        return true;
    }
    // A reader that ends early (its caller has gone).
    void unpin(bool& pinned) const;

    enum class insert_result { stored, present, no_category, full };
    // Adds one word, given by its hash, to category catid.
    insert_result insert_held(uint64_t catid, uint64_t hash, bounds const& limits);

    // Where a query's probe of the levels stands between steps.
    struct probe_cursor {
        size_t base = 0;      // next base level
        size_t category = 0;  // overflow category, once the base levels are done
        size_t level = 0;     // next overflow level of that category
    };
    // Probes levels from `at` on, appending matches to cats, while more() allows; true once
    // every level has been probed. Probing in one step equals ismatch().
    template <typename Cats, typename More>
    bool probe_held(uint64_t hash, probe_cursor& at, Cats& cats, More more) const
    {
        // Every step probes a few levels at least; the clock is read every 16 of them.
        unsigned probed = 0;
        auto go_on = [&probed, &more] { return ++probed % 16 != 0 || static_cast<bool>(more()); };
        hash_positions positions(hash);
        while (at.base < tbl.size()) {
            if (!go_on())
                return false;
            if (probe(*tbl[at.base], positions))
                cats.push_back(at.base);
            ++at.base;
        }
        if (!m_fExtended)
            return true;
        // A category's chain is walked whole: the lookup of the category is not paid per level.
        for (auto it = extend_tbl.lower_bound(at.category); it != extend_tbl.end(); ++it) {
            if (it->first != at.category) {
                at.category = it->first;
                at.level = 0;
            }
            chain_t const& chain = it->second.levels;
            for (; at.level < chain.size(); ++at.level) {
                if (!go_on())
                    return false;
                if (probe(*chain[at.level], positions))
                    cats.push_back(at.category);
            }
        }
        return true;
    }

    // The overflow level the cursor names, the cursor moved on to the next category that has
    // one; null past the last.
    bloomset_dict_bloom_field_t const* overflow_at_held(probe_cursor& at) const
    {
        for (auto it = extend_tbl.lower_bound(at.category); it != extend_tbl.end(); ++it) {
            if (it->first != at.category) {
                at.category = it->first;
                at.level = 0;
            }
            if (at.level < it->second.levels.size())
                return it->second.levels[at.level].get();
        }
        return nullptr;
    }

    size_t base_count_held() const { return tbl.size(); }
    bloomset_dict_bloom_field_t const& base_held(size_t i) const { return *tbl[i]; }
    chain_t const& overflow_held(size_t category) const
    {
        static chain_t const none;
        auto it = extend_tbl.find(category);
        return it == extend_tbl.end() ? none : it->second.levels;
    }
    // The level size of category i; a loaded list has none.
    bool has_level_size_held(size_t i) const { return i < m_level_size.size(); }
    uint64_t level_size_held(size_t i) const { return m_level_size[i]; }
    bool extended_held() const { return m_fExtended; }

    // Rows of a list: they grow in blocks, so neither growing nor freeing them ever copies or
    // frees a large block in one step.
    using levels_t = std::deque<level_ptr>;
    using sizes_t = std::deque<uint64_t>;
    // Gives this list (bound empty) its base levels, of `bytes` bytes in all, in one step.
    void adopt_held(sizes_t sizes, levels_t levels, uint64_t bytes);
    // Takes the overflow mark of a list whose levels were copied one by one.
    void mark_extended(bool extended);

    // Gives back at most about `most` bytes of level memory, last levels first; true once
    // every level is gone. For a list nobody uses any more.
    bool release_some(size_t most);
    // Whether dropping the list at once costs little (few levels, little memory).
    bool cheap_to_free() const;

private:
    bool probe(bloomset_dict_bloom_field_t const& level, hash_positions& positions) const
    {
        ++m_probes;
        return level.is_contain(positions);
    }
    uint64_t capacity(uint64_t catid) const;
    bool contains(uint64_t catid, uint64_t hash) const;
    bloomset_dict_bloom_field_t* overflow_level_with_room(uint64_t catid, bounds const& limits);
    void recount_held();

    struct overflow_chain {
        chain_t levels;
        // The first level that still has room (levels fill in order and never empty), so a
        // word is stored without a walk of the full ones.
        size_t first_room = 0;
    };

    levels_t tbl;
    // Only the categories that have overflow levels, in category order.
    std::map<size_t, overflow_chain> extend_tbl;
    sizes_t m_level_size;
    uint64_t m_bytes = 0;
    size_t m_levels = 0;  // base and overflow levels
    mutable uint64_t m_probes = 0;
    std::atomic<bool> m_bModified{false};
    mutable std::mutex mutex;
    bool m_fExtended = false;
    mutable unsigned m_readers = 0;
    unsigned m_writers_waiting = 0;
};
