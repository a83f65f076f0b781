/*
 * Builds events on eventfd counters and waits on any Waitable through poll. set() adds one to the
 * counter, which makes the descriptor readable, and reset() reads it back to zero. An auto-reset
 * event is taken by the read in takeSignal(), so of several waiters only the one whose read
 * succeeds wakes. A manual-reset event stays readable. waitAny() polls all descriptors together.
 */
#include "ports/connmon/platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ports/connmon/platform/Clock.h"

namespace platform {

Event::Event(bool manualReset, bool initialState)
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_manualReset(manualReset)
{
    if (initialState)
        set();
}

void Event::set()
{
    uint64_t one = 1;
    // The counter only grows; a full counter (never reached) is still signalled.
    ssize_t ignored = ::write(m_fd.get(), &one, sizeof one);
    (void)ignored;
}

void Event::reset()
{
    uint64_t count;
    ssize_t ignored = ::read(m_fd.get(), &count, sizeof count);
    (void)ignored;
}

bool Event::takeSignal()
{
    if (m_manualReset)
        return true;
    uint64_t count;
    return ::read(m_fd.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

int Event::wait(uint32_t milliseconds)
{
    Waitable* self = this;
    return waitAny(&self, 1, milliseconds);
}

int waitAny(Waitable* const* objects, size_t count, uint32_t milliseconds)
{
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        if (!objects[i] || objects[i]->descriptor() < 0)
            return kWaitFailed;
        fds[i] = pollfd{objects[i]->descriptor(), POLLIN, 0};
    }
    uint64_t deadline = monotonicMs() + milliseconds;
    for (;;) {
        int timeout = -1;
        if (milliseconds != kInfinite) {
            uint64_t now = monotonicMs();
            timeout = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return kWaitFailed;
        for (size_t i = 0; i < count; ++i) {
            if (fds[i].revents & POLLNVAL)
                return kWaitFailed;
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) && objects[i]->takeSignal())
                return static_cast<int>(i);
        }
        // Only a poll with nothing ready is a time-out. Descriptors that were ready, but whose
        // signal another waiter took, loop back to poll with the remaining time.
        if (ready == 0)
            return kWaitTimeout;
    }
}

}  // namespace platform
