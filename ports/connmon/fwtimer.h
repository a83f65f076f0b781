// The timer service: one-shot timers that post their message to the socket manager's
// completion port once their time has passed. Its thread looks at the timers every 100 ms.
// The messages go to the carried runtime (AddMessage2IO, runtime/sockets/basetransport.h),
// whose completion port only a CFiberWorker empties. The commands run the thread (made by the
// first "start" or "stop", ended by "stop") but arm no timer, so nothing is ever posted.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include <boost/shared_ptr.hpp>

#include "Common/threads/CriticalSection.h"
#include "ports/connmon/TActive.h"
#include "ports/connmon/runtime/ExecMessages.h"

class CTimerManager : public TActiveObject {
public:
    static constexpr uint64_t MAX_TIMERS = 10000;  // ids are 1 to MAX_TIMERS - 1
    static constexpr uint32_t kRoundMs = 100;

    struct TimerInfo {
        uint32_t start;     // tick count at arming
        uint32_t interval;  // milliseconds
        boost::shared_ptr<IBaseExec> message;
    };

    // Starts its thread. Tests make their own; the program uses Instance().
    CTimerManager();
    ~CTimerManager() override;

    // The process's timer service, made (and its thread started) on the first call; never
    // destroyed.
    static CTimerManager* Instance();

    // Arms a one-shot timer; its id, or 0 when all ids are in use or the service is stopped.
    virtual uint64_t StartTime(boost::shared_ptr<IBaseExec> message, unsigned long milliseconds);
    // Disarms a timer; false for 0 and for an id that is not armed.
    virtual bool StopTimer(uint64_t id);
    // Ends the thread and the timers; later StartTime calls give 0.
    void Stop();
    bool stopped();
    size_t armed();
    // The rounds the thread has looked at the timers so far; a timer armed before a round began
    // and due by then was fired in that round.
    uint64_t rounds();

protected:
    void OnProcess() override;

private:
    void fireDue();

    CCriticalSection m_lock;
    std::map<uint64_t, TimerInfo> m_timers;
    std::list<uint64_t> m_freeIds;
    bool m_stopped = false;
    uint64_t m_rounds = 0;
};

// Arms a timer that hands `message` to the object's THandler<M> after `milliseconds`.
template <class T, class M>
uint64_t StartTimer(const boost::shared_ptr<T>& object, M message, unsigned long milliseconds)
{
    boost::shared_ptr<IBaseExec> exec(new CStoredExec<T, M>(message, object, 0));
    return CTimerManager::Instance()->StartTime(exec, milliseconds);
}
