/*
 * Runs one-shot timers on a TActiveObject thread: StartTime stores a TimerInfo under an id taken
 * from m_freeIds, and each round fireDue posts every due message as a CIOPortExec through
 * AddMessage2IO and puts its id back. m_lock guards the map, the free list, m_stopped and m_rounds
 * for both the thread and the callers.
 */
#include "ports/connmon/fwtimer.h"

#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

CTimerManager::CTimerManager() : TActiveObject("TActiveObject", true)
{
    // Id 0 is left out so that 0 can mean failure from StartTime.
    for (uint64_t id = 1; id < MAX_TIMERS; ++id)
        m_freeIds.push_back(id);
    Resume();
}

CTimerManager::~CTimerManager()
{
    if (!stopped())
        Stop();
}

CTimerManager* CTimerManager::Instance()
{
    static CTimerManager* const service = new CTimerManager();
    return service;
}

void CTimerManager::OnProcess()
{
    while (IsRunning()) {
        if (WaitForQuit(kRoundMs))
            break;
        fireDue();
    }
}

void CTimerManager::fireDue()
{
    CCriticalSection::Locker hold(m_lock);
    uint32_t now = platform::tickCount();
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        // The elapsed time is an unsigned difference, so it stays right when the tick count wraps:
        // start 0xFFFFFF00 and now 0x100 give 0x200 ms.
        if (static_cast<uint32_t>(now - it->second.start) < it->second.interval) {
            ++it;
            continue;
        }
        // A fired timer's id goes to the back of the free list, so it is reused only after the ids
        // freed before it.
        m_freeIds.push_back(it->first);
        AddMessage2IO(new CIOPortExec(it->second.message));
        it = m_timers.erase(it);
    }
    ++m_rounds;
}

uint64_t CTimerManager::StartTime(boost::shared_ptr<IBaseExec> message, unsigned long milliseconds)
{
    CCriticalSection::Locker hold(m_lock);
    if (m_freeIds.empty() || m_stopped)
        return 0;
    uint64_t id = m_freeIds.front();
    m_freeIds.pop_front();
    m_timers[id] = TimerInfo{platform::tickCount(), static_cast<uint32_t>(milliseconds), message};
    return id;
}

bool CTimerManager::StopTimer(uint64_t id)
{
    CCriticalSection::Locker hold(m_lock);
    auto found = id == 0 ? m_timers.end() : m_timers.find(id);
    if (found == m_timers.end())
        return false;
    m_timers.erase(found);
    m_freeIds.push_back(id);
    return true;
}

void CTimerManager::Stop()
{
    Kill(2000);
    // Timers cleared after Kill keep their ids out of m_freeIds; m_stopped makes StartTime refuse
    // from now on anyway.
    CCriticalSection::Locker hold(m_lock);
    m_timers.clear();
    m_stopped = true;
}

bool CTimerManager::stopped()
{
    CCriticalSection::Locker hold(m_lock);
    return m_stopped;
}

size_t CTimerManager::armed()
{
    CCriticalSection::Locker hold(m_lock);
    return m_timers.size();
}

uint64_t CTimerManager::rounds()
{
    CCriticalSection::Locker hold(m_lock);
    return m_rounds;
}
