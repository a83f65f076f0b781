/*
 * Wraps one waitable: an Event, or, when a name is given, a connect-notify socket. Set and reset
 * reach only an Event, found by dynamic_cast, so on a socket they do nothing; waiting and the
 * descriptor work for either kind.
 */
#include "ports/connmon/EventWrapper.h"

#include "Common/log/Logger.h"
#include "ports/connmon/platform/NotifySocket.h"

using Utils::logger;

bool EventWrapper::CreateEventA(const void*, bool manualReset, bool initialState, const char* name)
{
    // The old event is released first, so a failed create leaves the wrapper empty rather than
    // holding the old event.
    m_event.reset();
    if (name) {
        int error = 0;
        m_event = platform::NotifySocket::create(name, error);
        if (!m_event)
            logger().debugExt("event %s not created: errno %d", name, error);
        return m_event != nullptr;
    }
    std::unique_ptr<platform::Event> event(new platform::Event(manualReset, initialState));
    if (!event->valid())
        return false;
    m_event = std::move(event);
    return true;
}

void EventWrapper::SetEvent()
{
    if (auto* event = dynamic_cast<platform::Event*>(m_event.get()))
        event->set();
}

void EventWrapper::ResetEvent()
{
    if (auto* event = dynamic_cast<platform::Event*>(m_event.get()))
        event->reset();
}

int EventWrapper::WaitForSingleObject(uint32_t milliseconds)
{
    platform::Waitable* event = m_event.get();
    // An empty wrapper answers kWaitFailed without waiting.
    return event ? platform::waitAny(&event, 1, milliseconds) : platform::kWaitFailed;
}

uint64_t EventWrapper::handleValue() const
{
    // The descriptor is widened to 64 bits for the driver; an empty wrapper gives 0.
    return m_event ? static_cast<uint64_t>(m_event->descriptor()) : 0;
}
