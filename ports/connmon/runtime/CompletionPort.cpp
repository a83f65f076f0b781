/*
 * Implements the completion port's queue. QueuePacket() and complete() both append a Packet under
 * m_lock through push(), which wakes one waiter only when DequeuePacket() has counted one.
 * DequeuePacket() pops the oldest packet under the lock and hands its OVERLAPPEDEX to the caller,
 * who then owns it. Packets still queued when the port is destroyed are deleted, together with
 * their records and messages.
 */
#include "ports/connmon/runtime/CompletionPort.h"

#include "ports/connmon/runtime/ExecMessages.h"

std::atomic<uint64_t> CIOPortExec::uqMessageQueueSize{0};
std::atomic<int32_t> OVERLAPPEDEX::cnt{0};

HRESULT_T hresultFromWin32(uint32_t error)
{
    // Only the low 16 bits of the error are kept: 258 (0x102) gives 0x80070102, which is
    // kWaitTimeoutResult.
    return error == 0 ? 0 : (error & 0xFFFF) | 0x80070000u;
}

CompletionRecord::~CompletionRecord() { delete message; }

OVERLAPPEDEX::OVERLAPPEDEX(IBaseExec* message) : record(new CompletionRecord(message)) { ++cnt; }

OVERLAPPEDEX::~OVERLAPPEDEX()
{
    delete record;
    --cnt;
}

CompletionPort::~CompletionPort()
{
    // Deleting an OVERLAPPEDEX deletes its record, and the record deletes its message.
    for (const Packet& packet : m_packets)
        delete packet.overlapped;
}

void CompletionPort::push(const Packet& packet)
{
    bool wake;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_packets.push_back(packet);
        // m_waiters is read under the same lock a waiter counts itself under, so a waiter counted
        // before this push is woken; the notify itself happens outside the lock.
        wake = m_waiters > 0;
    }
    if (wake)
        m_ready.notify_one();
}

HRESULT_T CompletionPort::QueuePacket(uint32_t bytes, uintptr_t key, OVERLAPPEDEX* overlapped)
{
    try {
        push(Packet{bytes, key, overlapped, 0});
    } catch (const std::bad_alloc&) {
        return hresultFromWin32(8);  // ERROR_NOT_ENOUGH_MEMORY; the caller keeps the packet
    }
    return 0;
}

void CompletionPort::complete(uint32_t bytes, uintptr_t key, platform::IoOperation* operation,
                              uint32_t error)
{
    OVERLAPPEDEX* overlapped = static_cast<OVERLAPPEDEX*>(operation);
    try {
        push(Packet{bytes, key, overlapped, error});
    } catch (const std::bad_alloc&) {
        // complete() has no result to return, so on allocation failure the operation and its
        // message are freed here.
        delete overlapped;
    }
}

HRESULT_T CompletionPort::DequeuePacket(uint32_t milliseconds, uint32_t& bytes, uintptr_t& key,
                                        OVERLAPPEDEX*& overlapped)
{
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_packets.empty()) {
        ++m_waiters;
        // The predicate makes the wait ignore spurious wake-ups and tells a time-out apart from a
        // packet arriving.
        auto ready = [this] { return !m_packets.empty(); };
        if (milliseconds == platform::kInfinite)
            m_ready.wait(hold, ready);
        else
            m_ready.wait_for(hold, std::chrono::milliseconds(milliseconds), ready);
        --m_waiters;
        if (m_packets.empty()) {
            overlapped = nullptr;
            return kWaitTimeoutResult;
        }
    }
    Packet packet = m_packets.front();
    m_packets.pop_front();
    hold.unlock();
    bytes = packet.bytes;
    key = packet.key;
    overlapped = packet.overlapped;
    // A packet from QueuePacket() carries error 0 and so gives 0; one from complete() carries the
    // operation's error.
    return hresultFromWin32(packet.error);
}

HRESULT_T CompletionPort::AssociateSocket(int socket, uintptr_t key)
{
    // A port without a socket service fails here before any call through the null pointer.
    return m_sockets && m_sockets->associate(socket, this, key) ? 0 : hresultFromWin32(6);
}

size_t CompletionPort::waiting()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_packets.size();
}
