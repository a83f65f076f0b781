// Carried runtime: none of connmon_port's six commands starts it.
// Executable messages: what the timer service and the completion port deliver. A message is
// run once by whoever takes it (Execute()), then freed.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/shared_ptr.hpp>

class IBaseExec {
public:
    virtual void Execute() = 0;
    virtual ~IBaseExec() = default;
};

// The receiving side of one message type.
template <class M>
class THandler {
public:
    virtual void OnMessage(M message) = 0;
    virtual ~THandler() = default;
};

// A shared message wrapped for one trip through the completion port.
class CIOPortExec : public IBaseExec {
public:
    explicit CIOPortExec(boost::shared_ptr<IBaseExec> message) : m_message(message)
    {
        ++uqMessageQueueSize;
    }
    ~CIOPortExec() override { --uqMessageQueueSize; }
    void Execute() override
    {
        if (m_message)
            m_message->Execute();
    }

    // Wrapped messages alive, counted from every thread.
    static std::atomic<uint64_t> uqMessageQueueSize;

private:
    boost::shared_ptr<IBaseExec> m_message;
};

// A message value for a target object: run, it hands the value to the target's THandler<M>
// (nothing happens when the target is gone or handles no M).
template <class T, class M>
class CStoredExec : public IBaseExec {
public:
    CStoredExec(M message, boost::shared_ptr<T> target, uint32_t objectId)
        : m_message(message), m_target(target), m_objectId(objectId)
    {
    }
    void Execute() override
    {
        if (THandler<M>* handler = dynamic_cast<THandler<M>*>(m_target.get()))
            handler->OnMessage(m_message);
    }
    uint32_t objectId() const { return m_objectId; }

private:
    M m_message;
    boost::shared_ptr<T> m_target;
    uint32_t m_objectId;
};
