#include "nif/wordform/src/category_registry.h"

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

void category_registry::clear()
{
    std::map<guid_t, record_ptr> removed;
    std::lock_guard<std::mutex> hold(m_lock);
    removed.swap(m_records);
}

}  // namespace wordform
