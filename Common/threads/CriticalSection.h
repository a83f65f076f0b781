// Re-entrant locks and their scoped holders. Every lock of the framework is one of these,
// so any thread may take a lock it already holds (the logger relies on that: code that
// holds a lock may log).
#pragma once

#include <mutex>

class CCriticalSection {
public:
    CCriticalSection() = default;
    virtual ~CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void enter() { m_cs.lock(); }
    void leave() { m_cs.unlock(); }
    // Enters only when that needs no waiting; the owner always gets in again.
    bool tryEnter() { return m_cs.try_lock(); }

    // The BasicLockable names, so that standard holders and condition variables accept it.
    void lock() { enter(); }
    void unlock() { leave(); }
    bool try_lock() { return tryEnter(); }

    std::recursive_mutex* getCS() { return &m_cs; }

    class Locker {
    public:
        explicit Locker(CCriticalSection& cs) : m_cs(cs) { m_cs.lock(); }
        virtual ~Locker() { m_cs.unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        CCriticalSection& m_cs;
    };

private:
    std::recursive_mutex m_cs;
};

// Holds a section from construction until unlock() or destruction, whichever comes first.
class CCritSecLock {
public:
    explicit CCritSecLock(CCriticalSection& cs) : m_cs(&cs) { m_cs->enter(); }
    ~CCritSecLock() { unlock(); }
    CCritSecLock(const CCritSecLock&) = delete;
    CCritSecLock& operator=(const CCritSecLock&) = delete;

    void unlock()
    {
        if (m_cs) {
            m_cs->leave();
            m_cs = nullptr;
        }
    }

private:
    CCriticalSection* m_cs;
};

// A section whose tryLock() refuses to wait: it throws core::TryMutexException instead.
class TryCriticalSection : public CCriticalSection {
public:
    TryCriticalSection() = default;
    ~TryCriticalSection() override = default;

    void tryLock();

    class TryLocker {
    public:
        // Throws core::TryMutexException (and then holds nothing) when another thread holds it.
        explicit TryLocker(TryCriticalSection& cs) : m_cs(&cs) { m_cs->tryLock(); }
        virtual ~TryLocker() { m_cs->unlock(); }
        TryLocker(const TryLocker&) = delete;
        TryLocker& operator=(const TryLocker&) = delete;

    private:
        TryCriticalSection* m_cs;
    };
};
