// The connect table: the last connect record seen for each source port, taken out by the
// lookup that answers it. A record older than the time-to-live is absent (and erased when a
// lookup meets it), so a reused source port never gets a stale destination.
//
// One slot per port value (65536 slots, their memory touched only where records land); a batch
// of records is stored under one hold of the lock, a lookup holds it for one slot, and only when
// the slot holds a record: lookups of ports without one never make the batches wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Common/memory/AnonymousBlock.h"
#include "ports/connmon/ConnectInfo.h"
#include "ports/connmon/platform/Clock.h"

class ConnectTable {
public:
    typedef platform::MsClock Clock;

    // `ttlMs` 0: records never age.
    explicit ConnectTable(uint32_t ttlMs, Clock clock = Clock());
    ~ConnectTable();
    ConnectTable(const ConnectTable&) = delete;
    ConnectTable& operator=(const ConnectTable&) = delete;

    // Stores the records in order (a later one replaces an earlier of its port; port 0 is
    // skipped); answers how many were stored.
    size_t store(const _connect_info* records, size_t count);
    // Takes the record of the port out of the table; false when there is none (or only a
    // stale one).
    bool take(uint16_t port, _connect_info& record);
    size_t size();

private:
    // One cache line each: a store or a lookup touches one line.
    struct alignas(64) Slot {
        _connect_info record;
        uint64_t storedAt;
        // Written under the lock; read without it by lookups, which take the lock only for a
        // port that holds a record.
        std::atomic<bool> used;
    };
    static_assert(sizeof(Slot) == 64, "a slot is one cache line");

    // Held for a batch's copy or one slot's: a waiter tries for a little while before it
    // sleeps, so that the next batch seldom waits for a sleeper's waking; a waiter never spins
    // for long (the NAT thread may run at real-time priority).
    class BriefLock {
    public:
        void lock();
        void unlock() { m_mutex.unlock(); }

    private:
        std::mutex m_mutex;
    };

    uint32_t m_ttlMs;
    Clock m_clock;
    BriefLock m_lock;
    Utils::Memory::AnonymousBlock m_slots;
    size_t m_count = 0;
};
