// A thread of a NIF library's own that gives back what its reaper (Reaper.h) holds as soon as it
// is queued, a piece at a time, off the schedulers: what a job held when its caller was killed,
// what the last scan of a replaced dictionary let go, what an idle library would otherwise keep
// until some later call came by.
//
// It runs while an instance of the library is loaded (a User each) or anything waits, and ends
// itself once neither holds; the next load, or the next thing queued after a library was loaded,
// starts it again. Nothing waits for it to end (it is detached): an unload only tells it, so no
// scheduler is held by it, and the library stays mapped for the life of the process (-z nodelete),
// so its code outlives any purge. It takes no signal of the node's: it starts with all blocked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace Utils {

template <class R>
class ReaperThread {
public:
    // One per loaded instance (kept in the instance's state): while any lives, the thread runs.
    class User {
    public:
        // `name`: the thread's name (at most 15 characters), a literal.
        explicit User(const char* name) { ReaperThread::instance().attach(name); }
        ~User() { ReaperThread::instance().detach(); }
        User(const User&) = delete;
        User& operator=(const User&) = delete;
    };

    static ReaperThread& instance()
    {
        static ReaperThread* const s_thread = new ReaperThread;
        return *s_thread;
    }

    bool running() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_running;
    }

    // Times the thread was started, for tests.
    unsigned starts() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_starts;
    }

private:
    ReaperThread() { R::instance().onQueued(&ReaperThread::queued); }

    static void queued() { instance().wake(); }

    void attach(const char* name) noexcept
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_name = name;
        ++m_users;
        startLocked();
    }

    void detach() noexcept
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_users;
        m_wake.notify_one();
    }

    void wake() noexcept
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_running)
            m_wake.notify_one();
        else
            startLocked();
    }

    // Without a thread (none could be made) the calls still give back what waits, as before.
    void startLocked() noexcept
    {
        if (m_running)
            return;
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        try {
            std::thread(&ReaperThread::run, this).detach();
            m_running = true;
            ++m_starts;
        } catch (...) {
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void run()
    {
        R& reaper = R::instance();
        std::unique_lock<std::mutex> lock(m_lock);
        pthread_setname_np(pthread_self(), m_name);
        for (;;) {
            lock.unlock();
            while (!reaper.workOnePiece()) {
            }
            lock.lock();
            // Something queued after the last piece is seen here: it was queued before its
            // wake-up could take the lock.
            if (!reaper.idle())
                continue;
            if (m_users == 0) {
                m_running = false;
                return;
            }
            m_wake.wait(lock);
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    const char* m_name = "reaper";
    unsigned m_users = 0;
    bool m_running = false;
    unsigned m_starts = 0;
};

}  // namespace Utils
