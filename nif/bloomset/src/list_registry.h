// The process-wide map from list name (an atom's text) to its list. Callers copy a list's
// shared pointer out under the lock and work on the list without it, so a list replaced or
// unbound meanwhile lives until its last user lets it go.
#pragma once

#include "nif/bloomset/src/bloom_list.h"

#include <erl_nif.h>

#include <map>
#include <memory>
#include <string>

class list_registry {
public:
    using list_ptr = std::shared_ptr<fbl_t>;

    // Null when the runtime cannot give the lock.
    static list_registry* create();
    ~list_registry();
    list_registry(list_registry const&) = delete;
    list_registry& operator=(list_registry const&) = delete;

    list_ptr find(std::string const& name);
    bool is_bound(std::string const& name);
    // Binds name to list, replacing whatever it held.
    void bind(std::string const& name, list_ptr list);
    // Replaces the list of a bound name; false (and nothing bound) when it is not bound.
    bool replace(std::string const& name, list_ptr list);
    void unbind(std::string const& name);
    void clear();

private:
    explicit list_registry(ErlNifRWLock* lock) : m_lock(lock) {}

    class write_lock {
    public:
        explicit write_lock(ErlNifRWLock* lock) : m_lock(lock) { enif_rwlock_rwlock(m_lock); }
        ~write_lock() { enif_rwlock_rwunlock(m_lock); }
        write_lock(write_lock const&) = delete;
        write_lock& operator=(write_lock const&) = delete;

    private:
        ErlNifRWLock* m_lock;
    };

    ErlNifRWLock* m_lock;
    std::map<std::string, list_ptr> m_lists;
};
