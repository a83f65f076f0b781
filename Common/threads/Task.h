// The unit of work that a thread pool runs.
#pragma once

#include "Common/threads/TimeSpan.h"

namespace core {

template <typename T>
class IMessageListenerT {
public:
    virtual int sendMessage(T* data, const core::time::TimeSpan& timeout) = 0;
    virtual ~IMessageListenerT() = default;
};

namespace thread {

class ITask : public IMessageListenerT<unsigned char> {
public:
    // Messages are not used by any task; 2 says "not handled".
    int sendMessage(unsigned char*, const core::time::TimeSpan&) override { return 2; }
    ~ITask() override = default;

    virtual void runTask() = 0;
    // A request to stop early; may be called from another thread while runTask() runs.
    virtual void interrupt() = 0;
    virtual void registerMessageListener(const IMessageListenerT<unsigned char>*) {}
};

}  // namespace thread
}  // namespace core
