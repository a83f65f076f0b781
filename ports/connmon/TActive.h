// Active objects: an object that owns one worker thread running its OnProcess(). The thread is
// asked to end through the quit event and the running flag, and is never terminated: a
// derived class kills its thread in its own destructor, before its members go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

#include "ports/connmon/platform/Event.h"
#include "ports/connmon/platform/OsThread.h"

class TThread {
public:
    typedef unsigned (*StartRoutine)(void* parameter);

    // Created suspended with the system's default stack; the name is not used.
    TThread(StartRoutine routine, void* parameter, const char* name);
    ~TThread() = default;

    bool Resume();
    // Suspending and terminating a thread from outside have no safe form here: both answer
    // false and leave the thread running.
    bool Suspend();
    bool Terminate();
    // THREAD_PRIORITY_TIME_CRITICAL (15) asks for the real-time priority; other values keep
    // the normal one.
    bool SetPriority(int priority);
    bool WaitForDeath(int milliseconds);

private:
    platform::OsThread m_thread;
};

class TActiveObject {
public:
    TActiveObject(const char* name, bool registered);
    virtual ~TActiveObject();
    TActiveObject(const TActiveObject&) = delete;
    TActiveObject& operator=(const TActiveObject&) = delete;

    void Resume();
    void Pause();
    void SetPriority(int priority);
    void PostQuitEvent() { m_quit.set(); }
    // Asks the thread to end and waits up to `milliseconds`; a thread that takes longer is
    // waited for all the same. False when there is no thread.
    bool Kill(unsigned long milliseconds);
    bool IsRunning() const { return m_running; }

    static unsigned ThreadEntry(void* parameter);

protected:
    virtual void OnProcess() = 0;
    // Waits up to `milliseconds` for the quit event; true when it came.
    bool WaitForQuit(uint32_t milliseconds) { return m_quit.wait(milliseconds) == 0; }
    const std::atomic<bool>& RunningFlag() const { return m_running; }

private:
    std::mutex m_killLock;
    std::unique_ptr<TThread> m_thread;
    bool m_registers;
    std::atomic<bool> m_running;
    platform::Event m_quit;
};

const int THREAD_PRIORITY_TIME_CRITICAL = 15;

class TActiveObjectManager {
public:
    static TActiveObjectManager& instance();

    void registerObject(TActiveObject* object);
    void unregisterObject(TActiveObject* object);
    // Kills the registered objects, each with 2000 ms, until none is left.
    void stopObjects();
    size_t size();

private:
    std::mutex m_lock;
    std::set<TActiveObject*> m_objects;
};
