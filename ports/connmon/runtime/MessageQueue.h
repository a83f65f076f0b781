// Carried runtime: none of connmon_port's six commands starts it.
// Plain message queues: messages appended from any thread and run in order by whoever calls
// ProcessMessage(), outside the queue's lock. A stopped queue drops what it is sent.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/threads/CriticalSection.h"
#include "ports/connmon/platform/Event.h"
#include "ports/connmon/runtime/ExecMessages.h"

class CMessageQueueBase {
public:
    explicit CMessageQueueBase(unsigned id);
    virtual ~CMessageQueueBase();
    CMessageQueueBase(const CMessageQueueBase&) = delete;
    CMessageQueueBase& operator=(const CMessageQueueBase&) = delete;

    // Appends the message and signals the queue (the hook when one is set, else the send event).
    virtual void Send(boost::shared_ptr<IBaseExec> message);
    // Runs the messages one by one until the queue is empty, also those sent meanwhile.
    virtual void ProcessMessage();
    // Empties the queue; later messages are dropped.
    virtual void Stop();

    unsigned id() const { return m_id; }
    size_t size();
    bool stopped() const { return m_stopped; }
    // Signalled (auto-reset) when a message was appended and no hook is set.
    platform::Waitable* GetEventSendMessageHandle() { return &m_sendEvent; }

    // Called with 0 in place of signalling the event; null unless set.
    static void (*m_pNtfyMsg)(uint64_t);

private:
    bool m_stopped = false;
    unsigned m_id;
    CCriticalSection m_lock;
    platform::Event m_sendEvent;
    std::list<boost::shared_ptr<IBaseExec>> m_messages;
};

class CMessageQueue : public CMessageQueueBase {
public:
    CMessageQueue() : CMessageQueueBase(0) {}
    static CMessageQueue& Instance();
};

// Makes and destroys queues for a manager; nothing in the program implements it.
class CMessageQueueCreater {
public:
    virtual CMessageQueueBase* Create(unsigned id) = 0;
    virtual void Destroy(CMessageQueueBase* queue) = 0;
    virtual ~CMessageQueueCreater() = default;
};

class CMessageQueueManager {
public:
    CMessageQueueManager() = default;
    virtual ~CMessageQueueManager();
    CMessageQueueManager(const CMessageQueueManager&) = delete;
    CMessageQueueManager& operator=(const CMessageQueueManager&) = delete;

    static CMessageQueueManager& Instance();

    void SetMessageQueueCreater(boost::shared_ptr<CMessageQueueCreater> creator)
    {
        m_creator = creator;
    }
    // The creator's queue when one is set, else a new CMessageQueueBase.
    virtual CMessageQueueBase* CreateMessageQueue(unsigned id);
    // The queue of `id`: a larger id than any so far grows the table and makes its queue; a
    // smaller one whose queue was never made gives null.
    CMessageQueueBase* GetMessageQueueById(unsigned id);
    CMessageQueueBase* CreateQueueById(unsigned id) { return GetMessageQueueById(id); }
    // Destroys every queue, the last first.
    void StopMessageProcess();

private:
    CCriticalSection m_lock;
    std::vector<CMessageQueueBase*> m_queues;
    boost::shared_ptr<CMessageQueueCreater> m_creator;
};
