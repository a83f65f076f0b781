/*
 * Implements the threads behind active objects and a registry of live objects. A TActiveObject
 * creates its thread at construction and starts it on Resume. Kill clears the running flag, sets
 * the quit event, waits for the thread and then destroys it. Resume, Pause, SetPriority and Kill
 * all take the object's kill lock, so they never overlap. TActiveObjectManager keeps the
 * registered objects, and stopObjects kills them one at a time.
 */
#include "ports/connmon/TActive.h"

#include "Common/log/Logger.h"

using Utils::logger;

TThread::TThread(StartRoutine routine, void* parameter, const char*) : m_thread(routine, parameter)
{
}

bool TThread::Resume()
{
    bool resumed = m_thread.resume();
    logger().debugExt("TThread::Resume: resume error = %d", resumed ? 0 : 1);
    return true;
}

bool TThread::Suspend() { return false; }

bool TThread::Terminate() { return false; }

bool TThread::SetPriority(int priority)
{
    // Only the time-critical value changes anything; any other priority answers true without
    // touching the thread.
    return priority == THREAD_PRIORITY_TIME_CRITICAL ? m_thread.setTimeCritical() : true;
}

bool TThread::WaitForDeath(int milliseconds)
{
    // A negative timeout means waiting without a limit.
    return m_thread.waitForDeath(milliseconds < 0 ? platform::kInfinite
                                                  : static_cast<uint32_t>(milliseconds));
}

TActiveObject::TActiveObject(const char* name, bool registered)
    : m_thread(new TThread(&TActiveObject::ThreadEntry, this, name)), m_registers(registered),
      m_running(true), m_quit(true, false)
{
}

// The base destructor kills with a 2000 ms wait, but by then the derived part is already gone;
// this is why derived classes must kill first.
TActiveObject::~TActiveObject() { Kill(2000); }

void TActiveObject::Resume()
{
    std::lock_guard<std::mutex> hold(m_killLock);
    if (!m_thread)
        return;
    // Registration happens on every Resume; the manager keeps a set, so a second Resume does not
    // add the object twice.
    if (m_registers)
        TActiveObjectManager::instance().registerObject(this);
    m_thread->Resume();
}

void TActiveObject::Pause()
{
    std::lock_guard<std::mutex> hold(m_killLock);
    if (m_thread)
        m_thread->Suspend();
}

void TActiveObject::SetPriority(int priority)
{
    std::lock_guard<std::mutex> hold(m_killLock);
    if (m_thread)
        m_thread->SetPriority(priority);
}

bool TActiveObject::Kill(unsigned long milliseconds)
{
    std::lock_guard<std::mutex> hold(m_killLock);
    if (!m_thread)
        return false;
    // The object is unregistered before the wait, so stopObjects cannot pick it while it is being
    // killed.
    if (m_registers)
        TActiveObjectManager::instance().unregisterObject(this);
    // The flag is cleared before the event is set, so a thread woken by the event already sees the
    // flag cleared.
    m_running = false;
    m_quit.set();
    if (!m_thread->WaitForDeath(static_cast<int>(milliseconds))) {
        logger().warningExt("active object's thread still runs after %lu ms; waiting for it",
                            milliseconds);
        // If the timed wait fails, this waits without a limit, so the thread object is never
        // destroyed while its thread still runs.
        m_thread->WaitForDeath(-1);
    }
    m_thread.reset();
    m_quit.reset();
    return true;
}

unsigned TActiveObject::ThreadEntry(void* parameter)
{
    static_cast<TActiveObject*>(parameter)->OnProcess();
    return 0;
}

TActiveObjectManager& TActiveObjectManager::instance()
{
    static TActiveObjectManager manager;
    return manager;
}

void TActiveObjectManager::registerObject(TActiveObject* object)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_objects.insert(object);
}

void TActiveObjectManager::unregisterObject(TActiveObject* object)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_objects.erase(object);
}

void TActiveObjectManager::stopObjects()
{
    for (;;) {
        TActiveObject* object = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_objects.empty())
                return;
            // Each object is taken out under the lock and killed outside it, because Kill calls
            // unregisterObject, which takes the same lock.
            object = *m_objects.begin();
            m_objects.erase(m_objects.begin());
        }
        object->Kill(2000);
    }
}

size_t TActiveObjectManager::size()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_objects.size();
}
