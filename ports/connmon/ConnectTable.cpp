#include "ports/connmon/ConnectTable.h"

#include <cstdlib>
#include <mutex>

#include "ports/connmon/platform/Clock.h"

namespace {
const size_t kPorts = 65536;
}

// Zeroed pages from the system, aligned to the page: a slot costs memory only once a record
// lands in it, and every slot is one cache line. Throws std::bad_alloc when they cannot be had.
ConnectTable::ConnectTable(uint32_t ttlMs, Clock clock)
    : m_ttlMs(ttlMs), m_clock(std::move(clock)), m_slots(kPorts * sizeof(Slot))
{
}

ConnectTable::~ConnectTable() = default;

void ConnectTable::BriefLock::lock()
{
    for (int tries = 0; tries < 256; ++tries) {
        if (m_mutex.try_lock())
            return;
        __builtin_ia32_pause();
    }
    m_mutex.lock();
}

size_t ConnectTable::store(const _connect_info* records, size_t count)
{
    uint64_t at = platform::nowOf(m_clock);
    size_t stored = 0;
    std::lock_guard<BriefLock> hold(m_lock);
    Slot* slots = m_slots.as<Slot>();
    for (size_t i = 0; i < count; ++i) {
        const _connect_info& record = records[i];
        if (record.srcPort == 0)
            continue;
        Slot& slot = slots[record.srcPort];
        m_count += slot.used.load(std::memory_order_relaxed) ? 0 : 1;
        slot.record = record;
        slot.storedAt = at;
        slot.used.store(true, std::memory_order_release);
        ++stored;
    }
    return stored;
}

bool ConnectTable::take(uint16_t port, _connect_info& record)
{
    Slot& slot = m_slots.as<Slot>()[port];
    if (!slot.used.load(std::memory_order_acquire))
        return false;
    std::lock_guard<BriefLock> hold(m_lock);
    if (!slot.used.load(std::memory_order_relaxed))
        return false;
    slot.used.store(false, std::memory_order_relaxed);
    --m_count;
    // The clock is read under the lock, after any store that the record came with; a record
    // that still reads as newer than the lookup is fresh, never stale by a wrapped difference.
    if (m_ttlMs) {
        uint64_t at = platform::nowOf(m_clock);
        if (at > slot.storedAt && at - slot.storedAt > m_ttlMs)
            return false;
    }
    record = slot.record;
    return true;
}

size_t ConnectTable::size()
{
    std::lock_guard<BriefLock> hold(m_lock);
    return m_count;
}
