/*
 * Carries control calls to the driver's socket. open() connects within a time-out and checks the
 * peer's user. control() takes the call lock and hands the framed request to exchange(), which
 * sends it and reads the 8-byte reply and its output. Any broken exchange calls shutdown(), which
 * marks the connection shut and shuts the socket both ways under the descriptor lock, so a call
 * blocked in poll wakes. An atomic refusal count cuts waiting connects short, and abandon() adds a
 * refusal that is never taken back. open() and close() both take the call lock before the
 * descriptor lock.
 */
#include "ports/connmon/platform/DeviceClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/log/Logger.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/platform/UnixAddress.h"

using Utils::logger;

namespace platform {
namespace {

void putU32(unsigned char* at, uint32_t value)
{
    // Little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01;
    // getU32() reads the same order back.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t getU32(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Waits until `fd` is ready for `events` before the deadline; false on time-out or hang-up.
bool ready(int fd, short events, uint64_t deadline)
{
    for (;;) {
        uint64_t now = monotonicMs();
        if (now >= deadline)
            return false;
        pollfd p{fd, events, 0};
        // The poll waits only for what is left before the deadline, recomputed after an interrupt
        // restarts it.
        int n = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up or error without the wanted event counts as not ready, so the caller gives up.
        return n > 0 && (p.revents & events);
    }
}

bool sendAll(int fd, const unsigned char* data, size_t size, uint64_t deadline)
{
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT leaves all
        // waiting to ready(), so the deadline bounds it.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!ready(fd, POLLOUT, deadline))
                return false;
            continue;
        }
        // Zero bytes sent, or any other error, ends the send.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, unsigned char* data, size_t size, uint64_t deadline)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!ready(fd, POLLIN, deadline))
                return false;
            continue;
        }
        if (n <= 0)
            return false;  // closed by the driver, or failed
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Bytes (or an end) that arrived when no call was waiting: the driver is out of step.
bool unsolicited(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // A zero time-out only peeks. Data, a hang-up, an error or a failing poll before the request
    // is sent all count as out of step.
    return ::poll(&p, 1, 0) != 0;
}

// The longest stretch a connect blocks before it looks whether connects are refused.
const uint64_t kConnectSliceMs = 100;

// A blocking connect to a listener whose backlog is full waits for room; each wait is cut to a
// slice (the socket's send time-out), and between slices the deadline and the refusals are
// looked at. A wait that runs out fails with EAGAIN and may be tried again.
bool connectWithin(int fd, const sockaddr_un& address, uint64_t deadline,
                   const std::atomic<unsigned>& refusals, int& error)
{
    for (;;) {
        // Refusals are looked at before each slice, so a refused connect ends within one slice.
        if (refusals > 0) {
            error = ECANCELED;
            return false;
        }
        uint64_t now = monotonicMs();
        if (now >= deadline) {
            error = ETIMEDOUT;
            return false;
        }
        // Example: 250 ms left gives slices of 100, 100 and 50 ms.
        uint64_t slice = std::min(deadline - now, kConnectSliceMs);
        // A 100 ms slice becomes 0 seconds and 100000 microseconds.
        timeval wait{static_cast<time_t>(slice / 1000),
                     static_cast<suseconds_t>(slice % 1000 * 1000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
            error = errno;
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        // EAGAIN (the slice ran out) and EINTR loop back to the checks; any other errno is the
        // result.
        if (errno != EAGAIN && errno != EINTR) {
            error = errno;
            return false;
        }
    }
}

}  // namespace

bool DeviceClient::open(const std::string& path, int& error, uint32_t timeoutMs)
{
    // Holding the call lock keeps every call and close() from running while the descriptor is
    // replaced.
    std::lock_guard<std::mutex> call(m_callLock);
    error = 0;
    sockaddr_un address;
    if (!unixAddress(path, address, error))
        return false;
    // The descriptor stays local until it is handed to m_owner, and is closed on every early
    // return.
    Utils::Files::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = errno;
        return false;
    }
    if (!connectWithin(fd.get(), address, monotonicMs() + timeoutMs, m_connectRefusals, error))
        return false;
    // The kernel records the peer's credentials at connect. A driver run by a user other than root
    // or this one is refused with EACCES.
    ucred peer;
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != 0 && peer.uid != ::geteuid())) {
        logger().errorExt("device %s is served by user %u, neither root nor this user",
                          path.c_str(), static_cast<unsigned>(peer.uid));
        error = EACCES;
        return false;
    }
    std::lock_guard<std::mutex> life(m_fdLock);
    // Refused while it connected: abandon() looks at the descriptor under this lock only after
    // it has refused.
    if (m_connectRefusals > 0) {
        error = ECANCELED;
        return false;
    }
    // m_shut is cleared only here, so a shut connection stays shut until the next successful open.
    m_owner = std::move(fd);
    m_fd = m_owner.get();
    m_shut = false;
    return true;
}

bool DeviceClient::control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                           uint32_t capacity, uint32_t& written, uint32_t timeoutMs,
                           uint64_t deadline)
{
    written = 0;
    // Inputs beyond kMaxInput would not fit exchange()'s fixed buffer. A null buffer with a
    // nonzero length is refused before any lock is taken.
    if (inputLength > kMaxInput || (inputLength > 0 && !input) || (capacity > 0 && !output))
        return false;
    if (deadline == kNoDeadline) {
        m_callLock.lock();
    } else if (!lockBy(m_callLock, deadline)) {
        logger().errorExt("device call 0x%X: the line is still taken; connection shut down", code);
        shutdown();
        return false;
    }
    // Adopts the lock taken by either branch, so every return below releases it.
    std::lock_guard<std::mutex> call(m_callLock, std::adopt_lock);
    int fd = m_fd.load();
    // After shutdown() the descriptor number still stands, so m_shut is what fails the call.
    if (fd < 0 || m_shut)
        return false;
    bool broken = false;
    // The earlier of the call's time-out and the caller's deadline. With kNoDeadline, the time-out
    // alone counts: now 5000 and 200 ms give 5200.
    uint64_t replyBy = std::min(monotonicMs() + timeoutMs, deadline);
    bool succeeded =
        exchange(fd, code, input, inputLength, output, capacity, written, replyBy, broken);
    // A broken exchange leaves the stream at an unknown position. The connection is shut, and any
    // partial output is reported as zero bytes.
    if (broken) {
        logger().errorExt("device call 0x%X got no proper reply; connection shut down", code);
        written = 0;
        shutdown();
    }
    return succeeded && !broken;
}

bool DeviceClient::exchange(int fd, uint32_t code, const void* input, uint32_t inputLength,
                            void* output, uint32_t capacity, uint32_t& written, uint64_t deadline,
                            bool& broken)
{
    // The 12 header bytes and up to kMaxInput input bytes go out in one buffer.
    unsigned char header[12 + kMaxInput];
    putU32(header, code);
    putU32(header + 4, inputLength);
    putU32(header + 8, capacity);
    if (inputLength > 0)
        std::memcpy(header + 12, input, inputLength);
    unsigned char reply[8];
    // Bytes left from an earlier call are detected before sending, so a stale reply is never taken
    // as this call's.
    if (unsolicited(fd) || !sendAll(fd, header, 12 + inputLength, deadline) ||
        !receiveAll(fd, reply, sizeof reply, deadline)) {
        broken = true;
        return false;
    }
    uint32_t status = getU32(reply);
    uint32_t length = getU32(reply + 4);
    // A reply longer than the capacity, or one with output and a failing status, breaks the
    // framing. The output is read straight into the caller's buffer.
    if (length > capacity || (status != 0 && length != 0) ||
        (length > 0 && !receiveAll(fd, static_cast<unsigned char*>(output), length, deadline))) {
        broken = true;
        return false;
    }
    written = length;
    // A nonzero status is an orderly failure: the connection stays usable.
    return status == 0;
}

void DeviceClient::shutdown()
{
    std::lock_guard<std::mutex> life(m_fdLock);
    m_shut = true;
    // Shutting the socket, not closing it, wakes a blocked call while the descriptor stays open,
    // so its number cannot be reused before close().
    if (m_owner.valid())
        ::shutdown(m_owner.get(), SHUT_RDWR);
}

void DeviceClient::refuseConnects() { ++m_connectRefusals; }

void DeviceClient::allowConnects() { --m_connectRefusals; }

void DeviceClient::abandon()
{
    // Refusing first means an open() racing with this sees the refusal under m_fdLock before it
    // stores its descriptor.
    refuseConnects();
    shutdown();
}

void DeviceClient::close()
{
    std::lock_guard<std::mutex> call(m_callLock);
    std::lock_guard<std::mutex> life(m_fdLock);
    // The number goes to -1 before the descriptor closes, so readers without the locks see -1
    // before the number can be reused.
    m_fd = -1;
    m_owner.reset();
}

}  // namespace platform
