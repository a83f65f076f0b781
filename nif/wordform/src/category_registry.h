// The process-wide categories by GUID. The lock is held only for map operations: callers take a
// record's shared pointer out and work without it, so a category replaced or removed meanwhile
// lives until its last user lets it go. What is let go leaves after the lock: its dictionary goes
// to the reaper (reaper.h), and so do the records of an emptied registry.
#pragma once

#include "nif/wordform/src/dictionary.h"

#include "Common/codec/guid.h"

#include <map>
#include <memory>
#include <mutex>

namespace wordform {

class category_registry {
public:
    using record_ptr = std::shared_ptr<const PortCategory>;

    record_ptr find(const guid_t& guid) const;
    // Registers the record under the GUID in one step, replacing what it held.
    void replace(const guid_t& guid, record_ptr record);
    void remove(const guid_t& guid);
    void clear();

private:
    mutable std::mutex m_lock;
    std::map<guid_t, record_ptr> m_records;
};

}  // namespace wordform
