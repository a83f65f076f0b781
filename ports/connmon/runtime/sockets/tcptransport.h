// Carried runtime: none of connmon_port's six commands starts it.
// The TCP channel: connect, accept, listen, overlapped receive with receive throttling and
// overlapped send in pieces of at most 10 MiB, paced to the send limit when send throttling is
// on. An application derives from it and overrides the notifications (OnReceive, OnConnect,
// OnAccept, OnClose, OnError).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

namespace Net {

class CTCPChannel : public CBaseChannel, public THandler<throttle_t> {
public:
    static constexpr size_t kSendPiece = 10485760;

    CTCPChannel(bool rxThrottle, long rxBps, bool txThrottle, long txBps);

    bool ActiveOpen(const CAddress& address) override;
    bool PassiveOpen(int socket) override;
    bool ListenOpen(CAddress& address) override;
    bool SendData(boost::shared_ptr<IBuffer> buffer) override;
    void SetRestrictions(const std::list<net_restrictions_t>& restrictions) override;
    bool Receive() override;
    int GetType() override { return 1; }
    void _Accept() override;
    void _CloseConnection() override;
    void OnReceiveEx(boost::shared_ptr<IBuffer> buffer, CAddress& from,
                     eChannelState state) override;
    void OnConnectEx(int error) override;
    bool _SendDataToSocket(boost::shared_ptr<IBuffer> buffer) override;
    void OnMessage(throttle_t message) override;
    void OnReceiveCompleted() override;
    virtual bool SendString(const std::string& text);

    void SetRxBps(bool throttle, long bytesPerSecond);
    void SetTxBps(bool throttle, long bytesPerSecond);
    // Pauses (false) or resumes (true) receiving.
    void SetRecv(bool on);
    bool ReceiveEx();
    void ThrottleRx();
    void ThrottleReset();
    bool _SendDataToSocketEx(boost::shared_ptr<IBuffer> buffer);
    bool _SendCopyDataToSocket(const char* data, unsigned length);

    // The clock of the receive throttle and the send pacing (tests hand in their own); set
    // before the channel opens. The receive window starts anew by it.
    void SetClock(platform::MsClock clock);

    bool RxThrottled() const { return m_rxThrottle; }
    bool TxThrottled() const { return m_txThrottle; }
    uint64_t ReceivedInWindow() const { return m_received; }

    // How long the next receive waits, in milliseconds: 0 while `received` bytes in
    // `elapsedMs` stay within `limit` bytes per second.
    static int64_t ThrottleWait(uint64_t received, int64_t elapsedMs, int64_t limit);

private:
    int64_t m_rxBps;
    int64_t m_txBps;
    std::atomic<uint64_t> m_received{0};
    bool m_rxThrottle;
    bool m_txThrottle;
    bool m_rxDeferred = false;
    bool m_rxPaused = false;
    std::atomic<uint64_t> m_windowStart;
    platform::MsClock m_clock;
    std::mutex m_rxLock;  // the receives in flight, between the manager's thread and the worker
    unsigned m_rxInFlight = 0;
    bool m_rxAwaitCount = false;
    std::list<net_restrictions_t> m_restrictions;
    uint64_t m_appliedTxRate = 0;  // the pace set on m_txRateSocket
    SOCKET m_txRateSocket = INVALID_SOCKET;
};

}  // namespace Net
