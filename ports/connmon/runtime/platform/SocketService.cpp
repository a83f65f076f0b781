/*
 * Wraps non-blocking IPv4 TCP sockets in one Boost.Asio io_context. It offers event-select style
 * notification (event bits latched per socket plus a notify callback) and receive and send calls
 * that complete through a CompletionSink with a key. Calls from any thread look up the socket's
 * Entry under m_lock and post the work to the thread running run(); most Entry fields are touched
 * only there. Readability is watched with async_wait and probed with a one-byte peek, then left
 * unwatched until a receive or accept turns it back on. Sends queue per socket and are written one
 * at a time, optionally paced by a token bucket.
 */
#include "ports/connmon/runtime/platform/SocketService.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "ports/connmon/platform/Clock.h"

namespace asio = boost::asio;

namespace platform {
namespace {

// Owns an operation on its way through the service's handlers; frees it when a handler is
// dropped without being run (the service went away).
class OperationOwner {
public:
    explicit OperationOwner(IoOperation* operation) : m_operation(operation) {}
    // Moving leaves the source null, so only one owner deletes the operation while the lambdas
    // holding it are moved through dispatch and async_read_some.
    OperationOwner(OperationOwner&& other) noexcept
        : m_operation(std::exchange(other.m_operation, nullptr))
    {
    }
    OperationOwner& operator=(OperationOwner&&) = delete;
    ~OperationOwner() { delete m_operation; }
    IoOperation* release() { return std::exchange(m_operation, nullptr); }

private:
    IoOperation* m_operation;
};

// Success and end of stream both give 0, so a receive that completes with 0 bytes and code 0 means
// the peer closed.
uint32_t codeOf(const boost::system::error_code& error)
{
    if (!error || error == asio::error::eof)
        return 0;
    if (error == asio::error::operation_aborted)
        return kOperationAborted;
    return static_cast<uint32_t>(socketError(error.value()));
}

}  // namespace

// Maps the two "not finished yet" errno values to the service's pending and would-block codes; any
// other value passes through unchanged.
int socketError(int errnoValue)
{
    switch (errnoValue) {
    case EINPROGRESS:
        return kIoPending;
    case EAGAIN:
        return kWouldBlock;
    default:
        return errnoValue;
    }
}

// The data is not copied: the caller's buffer must stay valid until the operation completes. done
// counts the bytes written so far and is what the completion reports.
struct PendingSend {
    const char* data;
    size_t length;
    size_t done;
    IoOperation* operation;  // owned
};

// Per-socket state held by shared_ptr, so handlers keep it alive after close has removed it from
// the map. The atomics are the fields also written from callers' threads.
struct SocketService::Entry {
    Entry(asio::io_context& io, int fd) : socket(io), pacer(io), fd(fd) {}
    // Sends still queued are deleted without being completed.
    ~Entry()
    {
        for (PendingSend& send : sends)
            delete send.operation;
    }

    asio::ip::tcp::socket socket;
    asio::steady_timer pacer;
    int fd;
    CompletionSink* sink = nullptr;
    uintptr_t key = 0;
    // Only events in this mask are latched and notified.
    unsigned mask = 0;
    Notify notify;
    NetworkEvents latched;
    // Set by connect() on the caller's thread before the connection starts, so that a read
    // watch of the service thread never takes the connection's failure for a close.
    std::atomic<bool> connecting{false};
    // These two flags keep a second wait of the same kind from being started while one is pending.
    bool readWatched = false;
    bool writeWatched = false;
    bool readEnabled = true;  // FD_READ / FD_ACCEPT may be signalled
    std::atomic<bool> listening{false};
    // Once a close is seen, reading is never watched again.
    bool closeSeen = false;
    // Set on the service thread; pending handlers check it before acting.
    bool closed = false;
    std::deque<PendingSend> sends;
    // A write or a pacing wait is in flight for the front send.
    bool sending = false;
    uint64_t rate = 0;  // bytes per second; 0: unpaced
    double tokens = 0;
    uint64_t refilled = 0;
    MsClock clock;  // the pacing's
};

SocketService::SocketService() = default;

// Stopping first keeps run() from running handlers while the entries are taken out. Closing each
// socket aborts its pending waits and writes, and the restart and poll below run those handlers,
// so queued operations reach the sink or are deleted.
SocketService::~SocketService()
{
    m_io.stop();
    std::map<int, std::shared_ptr<Entry>> entries;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entries.swap(m_entries);
    }
    for (auto& item : entries) {
        item.second->closed = true;
        boost::system::error_code ignored;
        item.second->socket.close(ignored);
    }
    // Drops the map's references; handlers still waiting keep theirs until the poll runs them.
    entries.clear();
    // What was aborted completes now, so that no operation is lost with the handlers.
    m_io.restart();
    m_io.poll();
}

void SocketService::run(const std::atomic<bool>& running, unsigned sliceMs)
{
    // The work guard keeps run_for from returning early when idle. Slices of sliceMs let the loop
    // see `running` turn false (with 50, within about 50 ms), and restarting after stop() means a
    // stop only ends the current slice.
    auto work = asio::make_work_guard(m_io);
    while (running) {
        m_io.run_for(std::chrono::milliseconds(sliceMs));
        if (m_io.stopped())
            m_io.restart();
    }
}

void SocketService::stop() { m_io.stop(); }

// Returns a shared_ptr copy, so the entry outlives the lock and a concurrent close.
std::shared_ptr<SocketService::Entry> SocketService::find(int socket)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_entries.find(socket);
    return found == m_entries.end() ? nullptr : found->second;
}

size_t SocketService::sockets()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}

int SocketService::createStream(int& error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = socketError(errno);
        return kInvalidSocket;
    }
    return adopt(fd, error);
}

// If assign fails, the descriptor is closed and the error is Asio's value, not passed through
// socketError.
int SocketService::adopt(int fd, int& error)
{
    auto entry = std::make_shared<Entry>(m_io, fd);
    boost::system::error_code failed;
    entry->socket.assign(asio::ip::tcp::v4(), fd, failed);
    if (failed) {
        ::close(fd);
        error = failed.value();
        return kInvalidSocket;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Keyed by descriptor: a reused descriptor replaces any entry still under that number.
    m_entries[fd] = entry;
    return fd;
}

// The entry is erased at once, so later calls get kNotSocket. The closing itself is posted,
// because the socket and its handlers belong to the service thread.
bool SocketService::close(int socket)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_entries.find(socket);
        if (found == m_entries.end())
            return false;
        entry = found->second;
        m_entries.erase(found);
    }
    asio::post(m_io, [this, entry] {
        entry->closed = true;
        entry->pacer.cancel();
        boost::system::error_code ignored;
        entry->socket.close(ignored);
        // With a write in flight, the closed socket aborts it and its handler fails the queue.
        // With none, this fails the queued sends directly.
        if (!entry->sending)
            finishSend(entry, kOperationAborted);
    });
    return true;
}

bool SocketService::associate(int socket, CompletionSink* sink, uintptr_t key)
{
    auto entry = find(socket);
    if (!entry)
        return false;
    // Posted, so the new sink and key take effect in order with completions on the service thread.
    asio::post(m_io, [entry, sink, key] {
        entry->sink = sink;
        entry->key = key;
    });
    return true;
}

bool SocketService::eventSelect(int socket, unsigned mask, Notify notify)
{
    auto entry = find(socket);
    if (!entry)
        return false;
    // Replaces mask and callback and arms watches for the new mask; pending watches are not
    // cancelled.
    asio::post(m_io, [this, entry, mask, notify] {
        entry->mask = mask;
        entry->notify = notify;
        arm(entry);
    });
    return true;
}

bool SocketService::takeNetworkEvents(int socket, NetworkEvents& events)
{
    auto entry = find(socket);
    if (!entry)
        return false;
    // Hands back and resets the bits latched since the previous call.
    events = entry->latched;
    entry->latched = NetworkEvents();
    return true;
}

// While connecting, only writability is watched, for FD_CONNECT. Otherwise one read watch is kept
// when the mask wants read, close or accept, reading is enabled and no close has been seen. A wait
// that ends with an error is not re-armed.
void SocketService::arm(const std::shared_ptr<Entry>& entry)
{
    if (entry->closed)
        return;
    if (entry->connecting) {
        if ((entry->mask & FD_CONNECT) && !entry->writeWatched) {
            entry->writeWatched = true;
            entry->socket.async_wait(asio::socket_base::wait_write,
                                     [this, entry](const boost::system::error_code& e) {
                                         entry->writeWatched = false;
                                         if (!e && !entry->closed)
                                             onConnected(entry);
                                     });
        }
        return;
    }
    if ((entry->mask & (FD_READ | FD_CLOSE | FD_ACCEPT)) && entry->readEnabled &&
        !entry->closeSeen && !entry->readWatched) {
        entry->readWatched = true;
        entry->socket.async_wait(asio::socket_base::wait_read,
                                 [this, entry](const boost::system::error_code& e) {
                                     entry->readWatched = false;
                                     if (!e && !entry->closed)
                                         onReadable(entry);
                                 });
    }
}

void SocketService::onConnected(const std::shared_ptr<Entry>& entry)
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR carries the outcome of the non-blocking connect.
    if (::getsockopt(entry->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    entry->connecting = false;
    entry->latched.connectError = error ? socketError(error) : 0;
    latch(entry, FD_CONNECT);
    // After a failed connect, no read watch is armed.
    if (!error)
        arm(entry);
}

void SocketService::onReadable(const std::shared_ptr<Entry>& entry)
{
    // A watch armed before the connection began: the connection's outcome comes as FD_CONNECT,
    // and reading is watched again after it.
    if (entry->connecting)
        return;
    // A readable listening socket means a connection is waiting.
    if (entry->listening) {
        // accept() turns watching back on.
        entry->readEnabled = false;  // until the next accept
        latch(entry, FD_ACCEPT);
        return;
    }
    char byte;
    // Peeking one byte tells data from an orderly close without consuming anything.
    ssize_t n = ::recv(entry->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        // The receive's completion turns watching back on.
        entry->readEnabled = false;  // until a receive completes
        latch(entry, FD_READ);
    } else if (n == 0) {
        entry->closeSeen = true;
        latch(entry, FD_CLOSE);
    } else if (errno == EAGAIN || errno == EINTR) {
        // A spurious wake: watch again.
        arm(entry);
    } else if (errno != ENOTCONN) {
        // ENOTCONN: neither listening nor connected yet; listen() or connect() watches again.
        entry->closeSeen = true;
        entry->latched.closeError = socketError(errno);
        latch(entry, FD_CLOSE);
    }
}

void SocketService::latch(const std::shared_ptr<Entry>& entry, unsigned events)
{
    // Events outside the mask are dropped, not stored, and notify runs only when at least one
    // event in the mask arrives.
    entry->latched.events |= events & entry->mask;
    if ((events & entry->mask) && entry->notify)
        entry->notify();
}

int SocketService::connect(int socket, const sockaddr_in& address)
{
    auto entry = find(socket);
    if (!entry)
        return kNotSocket;
    // Set before ::connect, so a read watch already pending returns without latching anything.
    entry->connecting = true;
    int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int code = result == 0 ? 0 : socketError(errno);
    // Immediate success also goes through the write watch, so FD_CONNECT is reported either way.
    // Any other code means failure, which the caller gets from the return value alone.
    if (result == 0 || code == kIoPending)
        asio::post(m_io, [this, entry] { arm(entry); });
    else
        entry->connecting = false;
    return code;
}

int SocketService::listen(int socket, int backlog)
{
    auto entry = find(socket);
    if (!entry)
        return kNotSocket;
    if (::listen(socket, backlog) != 0)
        return socketError(errno);
    // Set only after ::listen succeeds, so onReadable treats readiness as a pending connection.
    entry->listening = true;
    asio::post(m_io, [this, entry] { arm(entry); });
    return 0;
}

int SocketService::accept(int listening, int& error)
{
    auto entry = find(listening);
    if (!entry) {
        error = kNotSocket;
        return kInvalidSocket;
    }
    int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        error = socketError(errno);
    // Watching resumes even when accept failed (for example with kWouldBlock), so the next
    // connection is still signalled.
    asio::post(m_io, [this, entry] {
        entry->readEnabled = true;
        arm(entry);
    });
    // On success the new descriptor gets its own entry, and `error` is changed only if adopt
    // fails.
    return fd < 0 ? kInvalidSocket : adopt(fd, error);
}

void SocketService::completeOperation(Entry& entry, uint32_t bytes, IoOperation* operation,
                                      uint32_t error)
{
    // Each operation either goes to the sink with bytes, key and error, or is deleted.
    if (entry.sink)
        entry.sink->complete(bytes, entry.key, operation, error);
    else
        delete operation;
}

int SocketService::receive(int socket, void* buffer, size_t length, IoOperation* operation)
{
    // Owned before the lookup, so on kNotSocket the operation is deleted rather than lost.
    OperationOwner owner(operation);
    auto entry = find(socket);
    if (!entry)
        return kNotSocket;
    // Started at once when the service's thread asks (the usual case: a read event's handler).
    asio::dispatch(m_io, [this, entry, buffer, length, owner = std::move(owner)]() mutable {
        entry->socket.async_read_some(asio::buffer(buffer, length),
                                      [this, entry, owner = std::move(owner)](
                                          const boost::system::error_code& e, size_t n) mutable {
                                          completeOperation(*entry, static_cast<uint32_t>(n),
                                                            owner.release(), codeOf(e));
                                          // Watching for the next read resumes after each receive,
                                          // whatever its outcome.
                                          entry->readEnabled = true;
                                          arm(entry);
                                      });
    });
    // Once the socket is found, the result always arrives through the sink; the buffer must stay
    // valid until then.
    return kIoPending;
}

int SocketService::send(int socket, const void* data, size_t length, IoOperation* operation)
{
    OperationOwner owner(operation);
    auto entry = find(socket);
    if (!entry)
        return kNotSocket;
    // Posted, so sends from one thread queue in the order they were called.
    asio::post(m_io, [this, entry, data, length, owner = std::move(owner)]() mutable {
        entry->sends.push_back(
            PendingSend{static_cast<const char*>(data), length, 0, owner.release()});
        if (!entry->sending)
            startSend(entry);
    });
    return kIoPending;
}

bool SocketService::setSendRate(int socket, uint64_t bytesPerSecond, MsClock clock)
{
    auto entry = find(socket);
    if (!entry)
        return false;
    // A rate of 0 turns pacing off. The bucket restarts empty and refills from now.
    asio::post(m_io, [entry, bytesPerSecond, clock = std::move(clock)]() mutable {
        entry->rate = bytesPerSecond;
        entry->tokens = 0;
        entry->clock = std::move(clock);
        entry->refilled = nowOf(entry->clock);
    });
    return true;
}

void SocketService::startSend(const std::shared_ptr<Entry>& entry)
{
    while (!entry->sends.empty() && !entry->sending) {
        PendingSend& front = entry->sends.front();
        // Zero-length sends complete at once with 0 bytes and no error. finishSend continues the
        // queue itself, hence the return.
        if (entry->closed || front.length == 0) {
            finishSend(entry, entry->closed ? kOperationAborted : 0);
            return;
        }
        entry->sending = true;
        writeChunk(entry);
    }
}

void SocketService::writeChunk(const std::shared_ptr<Entry>& entry)
{
    PendingSend& front = entry->sends.front();
    size_t chunk = front.length - front.done;
    if (entry->rate > 0) {
        uint64_t now = nowOf(entry->clock);
        // Refill adds rate × elapsed ms / 1000, capped at a tenth of a second's worth (at least
        // 1). At 10000 B/s the cap is 1000 and the quantum 100.
        double burst = std::max<double>(static_cast<double>(entry->rate) / 10, 1);
        entry->tokens = std::min(burst, entry->tokens + static_cast<double>(now - entry->refilled) *
                                                            entry->rate / 1000);
        entry->refilled = now;
        // At least a hundredth of a second's worth goes at once, so that pacing is not a
        // timer per byte.
        size_t quantum = std::min<size_t>(chunk, std::max<uint64_t>(1, entry->rate / 100));
        if (entry->tokens < static_cast<double>(quantum)) {
            // From an empty bucket at 10000 B/s: 100 × 1000 / 10000 = 10, plus 1 is 11 ms. After
            // that wait the bucket holds 110, and up to 110 bytes go out. The extra millisecond
            // covers truncation.
            uint64_t waitMs =
                static_cast<uint64_t>((quantum - entry->tokens) * 1000 / entry->rate) + 1;
            entry->pacer.expires_after(std::chrono::milliseconds(waitMs));
            entry->pacer.async_wait([this, entry](const boost::system::error_code& e) {
                // Cancelling the pacer (close) aborts the send.
                if (e || entry->closed)
                    finishSend(entry, kOperationAborted);
                else
                    writeChunk(entry);
            });
            return;
        }
        // Sends every whole token available, not just the quantum.
        chunk = std::min(chunk, static_cast<size_t>(entry->tokens));
    }
    asio::async_write(entry->socket, asio::buffer(front.data + front.done, chunk),
                      [this, entry](const boost::system::error_code& e, size_t n) {
                          // Still the send this write was for, since only one write is in flight
                          // while `sending` is set.
                          PendingSend& sent = entry->sends.front();
                          sent.done += n;
                          entry->tokens -= static_cast<double>(n);
                          if (e)
                              finishSend(entry, codeOf(e) ? codeOf(e) : kOperationAborted);
                          else if (sent.done < sent.length)
                              writeChunk(entry);
                          else
                              finishSend(entry, 0);
                      });
}

void SocketService::finishSend(const std::shared_ptr<Entry>& entry, uint32_t error)
{
    // Cleared first, so startSend can begin the next send.
    entry->sending = false;
    // Nothing queued, as when close finds no send in flight.
    if (entry->sends.empty())
        return;
    PendingSend done = entry->sends.front();
    entry->sends.pop_front();
    // Reports the bytes actually written, even when the send failed part way through.
    completeOperation(*entry, static_cast<uint32_t>(done.done), done.operation, error);
    if (error) {
        // The socket is broken: what waits behind fails the same way.
        while (!entry->sends.empty()) {
            PendingSend rest = entry->sends.front();
            entry->sends.pop_front();
            completeOperation(*entry, 0, rest.operation, error);
        }
        return;
    }
    startSend(entry);
}

}  // namespace platform
