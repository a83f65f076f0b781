// One event held by its owner: an unnamed event (eventfd), or, given a name, the named
// connect-notify event, which here is a datagram socket bound at that path
// (platform/NotifySocket.h).
#pragma once

#include <cstdint>
#include <memory>

#include "ports/connmon/platform/Event.h"

class EventWrapper {
public:
    EventWrapper() = default;
    EventWrapper(const EventWrapper&) = delete;
    EventWrapper& operator=(const EventWrapper&) = delete;

    // Closes an event already held, then creates one; false when it cannot be made (a named
    // one: anything but a socket standing at the path, or no socket can be bound there).
    bool CreateEventA(const void* attributes, bool manualReset, bool initialState,
                      const char* name);
    void Close() { m_event.reset(); }

    void SetEvent();
    void ResetEvent();
    // 0 when signalled, platform::kWaitTimeout, or platform::kWaitFailed.
    int WaitForSingleObject(uint32_t milliseconds);
    platform::Waitable* getHandle() const { return m_event.get(); }
    // The value the driver is given for the event.
    uint64_t handleValue() const;

private:
    std::unique_ptr<platform::Waitable> m_event;
};
