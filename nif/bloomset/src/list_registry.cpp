/*
 * Keeps the map from names to shared lists behind one mutex, held by each method for a single map
 * operation. Lookups hand back copies of the shared pointers. Writers swap the old pointer out
 * into a local declared before the guard, so it is released after the lock.
 */
#include "nif/bloomset/src/list_registry.h"

#include <new>

list_registry* list_registry::create() { return new (std::nothrow) list_registry(); }

list_registry::~list_registry() { m_lists.clear(); }

list_registry::list_ptr list_registry::find(std::string const& name)
{
    write_lock guard(m_lock);
    auto it = m_lists.find(name);
    return it == m_lists.end() ? list_ptr() : it->second;
}

bool list_registry::is_bound(std::string const& name)
{
    write_lock guard(m_lock);
    return m_lists.count(name) != 0;
}

void list_registry::bind(std::string const& name, list_ptr list)
{
    list_ptr previous;  // released after the lock, so a large list is not freed under it
    write_lock guard(m_lock);
    // operator[] inserts an empty slot for a name not yet bound, so bind works the same for new
    // and bound names.
    list_ptr& slot = m_lists[name];
    previous.swap(slot);
    slot = std::move(list);
}

bool list_registry::replace(std::string const& name, list_ptr list)
{
    // Declared before the guard so it is destroyed after the lock is released, freeing the old
    // list outside it.
    list_ptr previous;
    write_lock guard(m_lock);
    auto it = m_lists.find(name);
    if (it == m_lists.end())
        return false;
    previous.swap(it->second);
    it->second = std::move(list);
    return true;
}

void list_registry::unbind(std::string const& name)
{
    list_ptr previous;
    write_lock guard(m_lock);
    auto it = m_lists.find(name);
    if (it == m_lists.end())
        return;
    previous.swap(it->second);
    m_lists.erase(it);
}

void list_registry::clear()
{
    // Swapping the whole map out lets every list go only after the guard has released the lock.
    std::map<std::string, list_ptr> previous;
    write_lock guard(m_lock);
    previous.swap(m_lists);
}
