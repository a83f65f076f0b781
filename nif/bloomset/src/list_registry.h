// The process-wide map from list name (an atom's text) to its list. Callers copy a list's
// shared pointer out under the lock and work on the list without it, so a list replaced or
// unbound meanwhile lives until its last user lets it go.
//
// The lock is a plain mutex, not the runtime's read-write lock: that lock hands itself to its
// waiters in turn, and they wait spinning with sched_yield, so on a machine with more runnable
// threads than cores every call of every scheduler queued behind waiters that the system had
// not run (eight callers' 16,000 calls, 25 ms of work, took up to 150 s beside a CPU load of
// twice the cores). A mutex that a running thread may take at once never forms such a queue.
#pragma once

#include "nif/bloomset/src/bloom_list.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class list_registry {
public:
    using list_ptr = std::shared_ptr<fbl_t>;

    // Null when memory runs out.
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
    list_registry() = default;

    using write_lock = std::lock_guard<std::mutex>;

    std::mutex m_lock;
    std::map<std::string, list_ptr> m_lists;
};
