// One named Bloom list: a row of categories numbered from 0, each with a base level sized for
// an expected number of words and, once that is full, a chain of overflow levels of the same
// size. Every member is safe to call from several threads at once.
#pragma once

#include "nif/bloomset/src/bloom_dict.h"
#include "nif/bloomset/src/level_sizing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class fbl_t {
public:
    using level_ptr = std::unique_ptr<bloomset_dict_bloom_field_t>;

    fbl_t() = default;
    fbl_t(fbl_t const&) = delete;
    fbl_t& operator=(fbl_t const&) = delete;

    // One base level per size. Answers false, changing nothing, when a size needs a level
    // larger than limit_bytes (or larger than the sizing can represent).
    bool create(std::vector<uint64_t> const& level_size,
                int64_t limit_bytes = bloomset::largest_level_bytes);

    // Adds the words that category catid does not report yet; false when there is no such
    // category.
    bool set(uint64_t catid, std::vector<std::string> const& words);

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
    void add_loaded_level(uint64_t elem_count, int hash_count, uint8_t const* bytes,
                          size_t size);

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
    bool is_modified() const { return m_bModified.load(); }
    void reset_modified() { m_bModified.store(false); }

private:
    uint64_t capacity(uint64_t catid) const;
    bool contains(uint64_t catid, uint64_t hash) const;
    void store(uint64_t catid, uint64_t hash);
    bloomset_dict_bloom_field_t& overflow_level_with_room(uint64_t catid);

    std::vector<level_ptr> tbl;
    std::vector<std::vector<level_ptr>> extend_tbl;
    std::vector<uint64_t> m_level_size;
    std::atomic<bool> m_bModified{false};
    mutable std::mutex mutex;
    bool m_fExtended = false;
};
