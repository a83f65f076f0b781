#include "nif/wordform/src/category_registry.h"

#include "nif/wordform/src/reaper.h"

#include <new>

namespace wordform {

category_registry::record_ptr category_registry::find(const guid_t& guid) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_records.find(guid);
    return it == m_records.end() ? nullptr : it->second;
}

void category_registry::replace(const guid_t& guid, record_ptr record)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_records[guid].swap(record);
    }
    // `record` now holds the replaced one, released here without the lock.
}

void category_registry::remove(const guid_t& guid)
{
    record_ptr removed;
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_records.find(guid);
    if (it == m_records.end())
        return;
    removed.swap(it->second);
    m_records.erase(it);
}

namespace {

// The records of an emptied registry, let go a few at a time: each may be the last owner of its
// dictionary, which then goes to the reaper in turn.
class dropped_records : public dropped {
public:
    explicit dropped_records(std::map<guid_t, category_registry::record_ptr>&& records)
        : m_records(std::move(records))
    {
    }

    bool cheap_to_free() const override { return m_records.size() <= records_at_once; }
    // The records themselves: their dictionaries are counted when their last owner drops them.
    size_t held_bytes() const override
    {
        return m_records.size() * (sizeof(guid_t) + sizeof(category_registry::record_ptr));
    }
    bool release_some(size_t most) override
    {
        for (size_t spent = 0; spent < most && !m_records.empty(); spent += record_cost)
            m_records.erase(m_records.begin());
        return m_records.empty();
    }

private:
    // What letting one record go costs, in bytes' worth: a few frees, a small dictionary's
    // included.
    static constexpr size_t record_cost = 16 * 1024;
    static constexpr size_t records_at_once = 16;

    std::map<guid_t, category_registry::record_ptr> m_records;
};

}  // namespace

void category_registry::clear()
{
    std::map<guid_t, record_ptr> removed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        removed.swap(m_records);
    }
    // Without memory for the reaper's item the records go here, at once.
    queue(new (std::nothrow) dropped_records(std::move(removed)));
}

}  // namespace wordform
