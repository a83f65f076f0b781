// Waitable objects in place of kernel events: an event is an eventfd, the connect-notify event
// a datagram socket (platform/NotifySocket.h). waitAny() waits for the first of several.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Common/files/FileDescriptor.h"

namespace platform {

const uint32_t kInfinite = 0xFFFFFFFFu;
const int kWaitTimeout = 258;
const int kWaitFailed = -1;

class Waitable {
public:
    virtual ~Waitable() = default;
    // The descriptor that polls readable while the object is signalled.
    virtual int descriptor() const = 0;
    // Called when the descriptor polled readable: an auto-reset object takes its signal here.
    // False when another waiter took it first, so the wait goes on.
    virtual bool takeSignal() = 0;
};

// An event: manual-reset (stays signalled until reset) or auto-reset (one wait takes it).
class Event : public Waitable {
public:
    Event(bool manualReset, bool initialState);
    bool valid() const { return m_fd.valid(); }

    void set();
    void reset();
    // 0 when signalled (an auto-reset event is then taken), kWaitTimeout, or kWaitFailed.
    int wait(uint32_t milliseconds);

    int descriptor() const override { return m_fd.get(); }
    bool takeSignal() override;

private:
    Utils::Files::FileDescriptor m_fd;
    bool m_manualReset;
};

// The index of the signalled object with the lowest index (its signal taken when it is an
// auto-reset one), kWaitTimeout when none was signalled in time, kWaitFailed when the objects
// cannot be waited for. kInfinite waits without limit.
int waitAny(Waitable* const* objects, size_t count, uint32_t milliseconds);

}  // namespace platform
