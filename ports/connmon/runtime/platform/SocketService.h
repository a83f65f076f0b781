// Carried runtime: none of connmon_port's six commands starts it.
// Sockets with the event-select and overlapped models of the socket channels, on Boost.Asio.
//
// The service runs on one thread (run()): readiness is watched there and reported as latched
// network events (FD_ACCEPT, FD_CONNECT, FD_READ, FD_CLOSE) through the socket's notify
// function; overlapped receives and sends (a queue per socket, sent in order, optionally paced
// to a rate) complete into the sink the socket is associated with. Like the system it replaces,
// FD_READ is signalled again only after a receive completed, FD_ACCEPT after an accept.
//
// Error codes are those of the socket API the channels were written for: 997 for an operation
// in progress (EINPROGRESS), 10035 for one that would block (EAGAIN), 995 for one aborted by
// closing its socket, else the errno value.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>

#include "ports/connmon/platform/Clock.h"

namespace platform {

const int kInvalidSocket = -1;
const int kIoPending = 997;
const int kWouldBlock = 10035;
const int kOperationAborted = 995;
const int kNotSocket = 10038;

enum NetworkEvent : unsigned {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
};

// The socket API's code for an errno value.
int socketError(int errnoValue);

// One overlapped operation; the service owns it from the call that starts the operation until
// it hands it to the sink, and frees it when it never can.
struct IoOperation {
    virtual ~IoOperation() = default;
};

class CompletionSink {
public:
    virtual ~CompletionSink() = default;
    // Takes `operation`; `error` 0 for an operation that succeeded.
    virtual void complete(uint32_t bytes, uintptr_t key, IoOperation* operation,
                          uint32_t error) = 0;
};

struct NetworkEvents {
    unsigned events = 0;
    int connectError = 0;
    int closeError = 0;
};

class SocketService {
public:
    typedef std::function<void()> Notify;

    SocketService();
    ~SocketService();
    SocketService(const SocketService&) = delete;
    SocketService& operator=(const SocketService&) = delete;

    // Serves the sockets on the calling thread while `running` holds, looking at it every
    // `sliceMs` milliseconds.
    void run(const std::atomic<bool>& running, unsigned sliceMs);
    void stop();

    // A non-blocking IPv4 stream socket; kInvalidSocket with the code in `error`.
    int createStream(int& error);
    // Closes the socket: its operations still waiting complete with kOperationAborted.
    bool close(int socket);

    bool associate(int socket, CompletionSink* sink, uintptr_t key);
    // Watches the socket for the events of `mask`; `notify` runs on the service thread
    // whenever events were latched.
    bool eventSelect(int socket, unsigned mask, Notify notify);
    // The events latched since the last call, cleared; on the service thread.
    bool takeNetworkEvents(int socket, NetworkEvents& events);

    // Starts a connection: 0, kIoPending while it is made (FD_CONNECT tells the outcome), or
    // the failure's code.
    int connect(int socket, const sockaddr_in& address);
    // Starts listening: 0 or the failure's code. FD_ACCEPT tells of waiting connections.
    int listen(int socket, int backlog);
    // Accepts a waiting connection as a socket of the service; kInvalidSocket with the code in
    // `error`. Signals FD_ACCEPT again when more wait.
    int accept(int listening, int& error);

    // Overlapped receive of at most `length` bytes into `buffer` (which must live until the
    // completion): kIoPending, or the failure's code (then `operation` is freed).
    int receive(int socket, void* buffer, size_t length, IoOperation* operation);
    // Overlapped send of `length` bytes from `data` (which must live until the completion),
    // after the sends queued before it: kIoPending, or the failure's code.
    int send(int socket, const void* data, size_t length, IoOperation* operation);
    // Paces the socket's sends to `bytesPerSecond` (0: as fast as the socket takes them), by
    // `clock`: each time the pacer looks, the bytes that time let through (at most a tenth of a
    // second's worth) go out, and no more.
    bool setSendRate(int socket, uint64_t bytesPerSecond, MsClock clock = MsClock());

    size_t sockets();

private:
    struct Entry;
    // Makes the open descriptor a socket of the service (closed, kInvalidSocket with the code in
    // `error`, when it cannot be).
    int adopt(int fd, int& error);
    std::shared_ptr<Entry> find(int socket);
    void arm(const std::shared_ptr<Entry>& entry);
    void onReadable(const std::shared_ptr<Entry>& entry);
    void onConnected(const std::shared_ptr<Entry>& entry);
    void latch(const std::shared_ptr<Entry>& entry, unsigned events);
    void startSend(const std::shared_ptr<Entry>& entry);
    void writeChunk(const std::shared_ptr<Entry>& entry);
    void finishSend(const std::shared_ptr<Entry>& entry, uint32_t error);
    static void completeOperation(Entry& entry, uint32_t bytes, IoOperation* operation,
                                  uint32_t error);

    boost::asio::io_context m_io;
    std::mutex m_lock;
    std::map<int, std::shared_ptr<Entry>> m_entries;
};

}  // namespace platform
