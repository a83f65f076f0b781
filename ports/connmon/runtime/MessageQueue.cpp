/*
 * Queues of messages guarded by a critical section. Send appends under the lock and signals after
 * releasing it: the shared static hook when one is set, else the queue's own auto-reset event.
 * ProcessMessage takes one message at a time under the lock and runs it with the lock released, so
 * a running message may send to its own queue. The manager keeps a table indexed by id, makes
 * queues on first request and destroys them through the creator that is set when
 * StopMessageProcess runs.
 */
#include "ports/connmon/runtime/MessageQueue.h"

#include "Common/log/Logger.h"

using Utils::logger;

// One hook shared by every queue.
void (*CMessageQueueBase::m_pNtfyMsg)(uint64_t) = nullptr;

CMessageQueueBase::CMessageQueueBase(unsigned id) : m_id(id), m_sendEvent(false, false) {}

CMessageQueueBase::~CMessageQueueBase()
{
    if (!m_stopped)
        Stop();
}

void CMessageQueueBase::Send(boost::shared_ptr<IBaseExec> message)
{
    {
        CCriticalSection::Locker hold(m_lock);
        // Checked under the same lock Stop takes, so a message is never appended after Stop has
        // cleared the list.
        if (m_stopped) {
            logger().warningExt("message queue %u is stopped; message dropped", m_id);
            return;
        }
        m_messages.push_back(message);
    }
    if (m_pNtfyMsg)
        m_pNtfyMsg(0);
    else
        m_sendEvent.set();
}

void CMessageQueueBase::ProcessMessage()
{
    for (;;) {
        boost::shared_ptr<IBaseExec> message;
        {
            CCriticalSection::Locker hold(m_lock);
            if (m_messages.empty())
                return;
            // Copied out before the pop so the message stays alive while it runs.
            message = m_messages.front();
            m_messages.pop_front();
        }
        // Null messages are taken off and skipped.
        if (message)
            message->Execute();
    }
}

void CMessageQueueBase::Stop()
{
    CCriticalSection::Locker hold(m_lock);
    m_messages.clear();
    m_stopped = true;
}

size_t CMessageQueueBase::size()
{
    CCriticalSection::Locker hold(m_lock);
    return m_messages.size();
}

CMessageQueue& CMessageQueue::Instance()
{
    static CMessageQueue queue;
    return queue;
}

CMessageQueueManager::~CMessageQueueManager() { StopMessageProcess(); }

CMessageQueueManager& CMessageQueueManager::Instance()
{
    static CMessageQueueManager manager;
    return manager;
}

CMessageQueueBase* CMessageQueueManager::CreateMessageQueue(unsigned id)
{
    return m_creator ? m_creator->Create(id) : new CMessageQueueBase(id);
}

CMessageQueueBase* CMessageQueueManager::GetMessageQueueById(unsigned id)
{
    CCriticalSection::Locker hold(m_lock);
    // An id below the table's size returns its slot as it is. After GetMessageQueueById(3) on an
    // empty table, slots 0 to 2 hold null, and a later call with 1 returns null.
    if (id >= m_queues.size()) {
        // Widened before adding one, so the largest unsigned id does not wrap.
        m_queues.resize(static_cast<size_t>(id) + 1, nullptr);
        m_queues[id] = CreateMessageQueue(id);
    }
    return m_queues[id];
}

void CMessageQueueManager::StopMessageProcess()
{
    CCriticalSection::Locker hold(m_lock);
    while (!m_queues.empty()) {
        CMessageQueueBase* queue = m_queues.back();
        m_queues.pop_back();
        // Slots that were never filled are skipped.
        if (!queue)
            continue;
        if (m_creator)
            m_creator->Destroy(queue);
        else
            delete queue;
    }
}
