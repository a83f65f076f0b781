// Carried runtime: none of connmon_port's six commands starts it.
// The completion port: a locked first-in first-out queue of packets (a byte count, a key and
// an OVERLAPPEDEX) with a time-out on taking. Overlapped socket operations complete into it
// (platform/SocketService.h); the socket manager's port takes the posted messages
// (PostMessage2IO, AddMessage2IO: sockets/basetransport.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "Common/codec/FixedBuffer.h"
#include "ports/connmon/platform/Event.h"
#include "ports/connmon/runtime/platform/SocketService.h"

class IBaseExec;

// Results in HRESULT form: 0, or a Win32 error code in facility 7 with the failure bit.
typedef uint32_t HRESULT_T;
const HRESULT_T kWaitTimeoutResult = 0x80070102;  // WAIT_TIMEOUT (258)
HRESULT_T hresultFromWin32(uint32_t error);

// What completes with one operation: the message to run and what the operation gave it.
struct CompletionRecord {
    explicit CompletionRecord(IBaseExec* message) : message(message) {}
    ~CompletionRecord();
    CompletionRecord(const CompletionRecord&) = delete;
    CompletionRecord& operator=(const CompletionRecord&) = delete;

    IBaseExec* message;  // owned
    uint32_t bytes = 0;
    uint32_t socket = 0;  // the accepted socket, for an accept
    uint32_t result = 0;  // 0, or the operation's error
};

// One overlapped operation: its completion record (owned) and the buffer that must live until
// the operation completes.
struct OVERLAPPEDEX : public platform::IoOperation {
    explicit OVERLAPPEDEX(IBaseExec* message);
    ~OVERLAPPEDEX() override;

    CompletionRecord* record;
    boost::shared_ptr<IBuffer> buffer;

    static std::atomic<int32_t> cnt;  // OVERLAPPEDEX objects alive
};

template <class M>
OVERLAPPEDEX* CreateOvlEvent(M* message)
{
    return new OVERLAPPEDEX(message);
}

class CompletionPort : public platform::CompletionSink {
public:
    // A port whose sockets are those of `sockets` (the socket manager's service); a port made
    // without one takes no socket.
    explicit CompletionPort(platform::SocketService* sockets = nullptr) : m_sockets(sockets) {}
    ~CompletionPort() override;
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    // Posts a packet; the port owns `overlapped` until it is taken.
    HRESULT_T QueuePacket(uint32_t bytes, uintptr_t key, OVERLAPPEDEX* overlapped);
    // Takes the oldest packet, waiting up to `milliseconds` (platform::kInfinite: no limit).
    // 0; kWaitTimeoutResult with nothing taken; or the failed operation's error in HRESULT form,
    // with its packet taken. The caller owns what `overlapped` receives.
    HRESULT_T DequeuePacket(uint32_t milliseconds, uint32_t& bytes, uintptr_t& key,
                            OVERLAPPEDEX*& overlapped);
    // Completions of the socket's overlapped operations come here with `key`; the Win32 error
    // 6 (invalid handle) when the socket cannot be watched or the port has no socket service.
    HRESULT_T AssociateSocket(int socket, uintptr_t key);

    void complete(uint32_t bytes, uintptr_t key, platform::IoOperation* operation,
                  uint32_t error) override;
    size_t waiting();

private:
    struct Packet {
        uint32_t bytes;
        uintptr_t key;
        OVERLAPPEDEX* overlapped;
        uint32_t error;
    };
    void push(const Packet& packet);

    platform::SocketService* m_sockets;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
    unsigned m_waiters = 0;
};
