/*
 * Implements a TCP channel on the socket service. It opens by connecting, by adopting an accepted
 * socket, or by listening, and it tracks the same state as the base channel. Each FD_READ starts
 * one overlapped receive, or, when receive throttling is on, a timer-delayed one based on the
 * bytes counted in a window of about a second. Receive and OnReceiveCompleted share m_rxLock and
 * m_rxInFlight so that a throttle decision waits until in-flight bytes are counted. Sends are
 * split into pieces queued in order on the socket, with the service pacing them when send
 * throttling is on.
 */
#include "ports/connmon/runtime/sockets/tcptransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "Common/log/Logger.h"
#include "ports/connmon/fwtimer.h"
#include "ports/connmon/platform/Clock.h"

using Utils::logger;

namespace Net {
namespace {

platform::SocketService& sockets() { return CWsaManager::Instance().sockets(); }

// Host-order IP and port from CAddress become network order; the memset zeroes the padding.
sockaddr_in socketAddress(const CAddress& address)
{
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(address.port());
    result.sin_addr.s_addr = htonl(address.GetHostIp());
    return result;
}

// `query` is getsockname or getpeername; on success the IPv4 fields are converted back to host
// order.
bool addressOf(int (*query)(int, sockaddr*, socklen_t*), SOCKET socket, CAddress& address)
{
    sockaddr_in raw;
    socklen_t length = sizeof raw;
    if (query(socket, reinterpret_cast<sockaddr*>(&raw), &length) != 0)
        return false;
    address = CAddress(ntohl(raw.sin_addr.s_addr), ntohs(raw.sin_port));
    return true;
}

void logError(const char* text) { logger().errorExt("%s", text); }

}  // namespace

// The throttle window starts now; SetClock restarts it by the new clock.
CTCPChannel::CTCPChannel(bool rxThrottle, long rxBps, bool txThrottle, long txBps)
    : m_rxBps(rxBps), m_txBps(txBps), m_rxThrottle(rxThrottle), m_txThrottle(txThrottle),
      m_windowStart(platform::monotonicMs())
{
}

void CTCPChannel::SetClock(platform::MsClock clock)
{
    m_clock = std::move(clock);
    // Restarting the window keeps `elapsed` from mixing two clocks.
    m_windowStart = platform::nowOf(m_clock);
}

void CTCPChannel::SetRxBps(bool throttle, long bytesPerSecond)
{
    m_rxThrottle = throttle;
    m_rxBps = bytesPerSecond;
}

void CTCPChannel::SetTxBps(bool throttle, long bytesPerSecond)
{
    m_txThrottle = throttle;
    m_txBps = bytesPerSecond;
}

void CTCPChannel::SetRestrictions(const std::list<net_restrictions_t>& restrictions)
{
    m_restrictions = restrictions;
}

bool CTCPChannel::ActiveOpen(const CAddress& address)
{
    // Close drops any earlier socket, addresses and state.
    Close();
    m_socket = CreateSocket(SOCK_STREAM);
    if (m_socket == INVALID_SOCKET) {
        _Error(__LINE__, __FILE__);
        return false;
    }
    // The state is set first: the connection's outcome may be handled before connect() returns.
    m_remote = address;
    _Ready();
    m_state = CONNECTING;
    int code = sockets().connect(m_socket, socketAddress(address));
    // kWouldBlock counts as started, like kIoPending; FD_CONNECT reports the outcome.
    if (code != 0 && code != platform::kIoPending && code != platform::kWouldBlock) {
        _Error(__LINE__, __FILE__);
        return false;
    }
    return true;
}

bool CTCPChannel::PassiveOpen(int socket)
{
    Close();
    m_socket = socket;
    // Any failure closes the given socket and returns false without _Error.
    if (!addressOf(&::getsockname, socket, m_local) ||
        !addressOf(&::getpeername, socket, m_remote) ||
        CWsaManager::Instance().port().AssociateSocket(socket, static_cast<uintptr_t>(socket)) !=
            0) {
        CloseSocket();
        return false;
    }
    _Ready();
    m_state = CONNECTED;
    // Registers here because CreateSocket, which would otherwise post MSGRegister, is bypassed.
    if (!m_registered) {
        Post(new MSGRegister(shared_from_this(), socket));
        m_registered = true;
    }
    // Posts MSGConnect(0), so OnConnectEx runs from the port as for an active open.
    OnEstablishConnection(0);
    return true;
}

bool CTCPChannel::ListenOpen(CAddress& address)
{
    Close();
    m_listen.SetNull();
    m_socket = CreateSocket(SOCK_STREAM);
    // The failed flag lets the later steps be skipped and ends in a single _Error.
    bool failed = false;
    if (m_socket == INVALID_SOCKET) {
        logError("CTCPChannel::ListenOpen: socket create failed");
        failed = true;
    }
    int on = 1;
    if (!failed && ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        logWsaError("CTCPChannel::ListenOpen: setsockopt");
        Close();
        return false;
    }
    sockaddr_in wanted = socketAddress(address);
    // Binds the requested address; getsockname then reports the address actually bound (for
    // example, the port chosen for port 0), which is written back to `address`.
    if (!failed && ::bind(m_socket, reinterpret_cast<sockaddr*>(&wanted), sizeof wanted) != 0) {
        logWsaError("CTCPChannel::ListenOpen: bind");
        failed = true;
    }
    CAddress bound;
    if (!failed && !addressOf(&::getsockname, m_socket, bound))
        logWsaError("CTCPChannel::ListenOpen: getsockname");
    if (!failed && !addressOf(&::getsockname, m_socket, bound)) {
        logWsaError("CTCPChannel::ListenOpen: getsockname2");
        failed = true;
    }
    if (!failed) {
        m_listen = bound;
        address = bound;
        if (sockets().listen(m_socket, SOMAXCONN) != 0) {
            logWsaError("CTCPChannel::ListenOpen: listen");
            failed = true;
        }
    }
    if (failed) {
        logError("CTCPChannel::ListenOpen: can't listen");
        _Error(__LINE__, __FILE__);
        return false;
    }
    // LISTENING and ready are set only after everything succeeded; _Accept ignores FD_ACCEPT until
    // then.
    m_state = LISTENING;
    _Ready();
    return true;
}

void CTCPChannel::_Accept()
{
    // A channel that is closing or not open ignores FD_ACCEPT.
    if (!_IsReady())
        return;
    int error = 0;
    SOCKET accepted = sockets().accept(m_socket, error);
    if (accepted == INVALID_SOCKET)
        return;
    std::list<std::string> none;
    // The new socket goes through MSGAccept on the port, so OnAccept runs there.
    OnAddConnection(accepted, none);
}

void CTCPChannel::_CloseConnection()
{
    // Not ready first, so an FD_ACCEPT handled meanwhile accepts nothing.
    _NotReady();
    CBaseChannel::_CloseConnection();
}

bool CTCPChannel::Receive()
{
    // While paused, FD_READ only marks a deferral; SetRecv(true) starts the receive.
    if (m_rxPaused) {
        m_rxDeferred = true;
        return true;
    }
    if (!m_rxThrottle)
        return ReceiveEx();
    {
        // The bytes of a receive still on its way to OnReceiveEx() are not counted yet: the
        // throttle decides once they are.
        std::lock_guard<std::mutex> hold(m_rxLock);
        // A receive is still uncounted, so OnReceiveCompleted makes the throttle decision once it
        // is counted.
        if (m_rxInFlight > 0) {
            m_rxAwaitCount = true;
            return true;
        }
    }
    ThrottleRx();
    return true;
}

// Runs after every MSGRecv: each completion drops the in-flight count, and the last one runs a
// postponed ThrottleRx.
void CTCPChannel::OnReceiveCompleted()
{
    bool decide = false;
    {
        std::lock_guard<std::mutex> hold(m_rxLock);
        if (m_rxInFlight > 0)
            --m_rxInFlight;
        decide = m_rxAwaitCount && m_rxInFlight == 0;
        if (decide)
            m_rxAwaitCount = false;
    }
    if (decide)
        ThrottleRx();
}

// Turning on starts one receive at once; turning off makes Receive only record FD_READ.
void CTCPChannel::SetRecv(bool on)
{
    if (on) {
        ReceiveEx();
        m_rxDeferred = false;
    }
    m_rxPaused = !on;
}

bool CTCPChannel::ReceiveEx()
{
    if (!HoldsSocket())
        return false;
    MSGRecv* message = new MSGRecv(shared_from_this(), m_state);
    OVERLAPPEDEX* overlapped = CreateOvlEvent(message);
    message->m_overlapped = overlapped;
    {
        std::lock_guard<std::mutex> hold(m_rxLock);
        // Counted before the receive starts, so its completion cannot decrement first.
        ++m_rxInFlight;
    }
    int code =
        sockets().receive(m_socket, message->m_buffer->buffer(), MSGRecv::kBytes, overlapped);
    // On failure the count is undone and the channel goes to ERROR; the service frees the
    // operation.
    if (code == 0 || code == platform::kIoPending)
        return true;
    {
        std::lock_guard<std::mutex> hold(m_rxLock);
        --m_rxInFlight;
    }
    _Error(__LINE__, __FILE__);
    return false;
}

// wait = received*1000/limit − elapsed. For example, 300000 bytes in 1000 ms at a limit of 100000
// gives a rate of 300000, so the wait is 3000 − 1000 = 2000 ms. It is 0 with no limit, no elapsed
// time, or a rate within the limit.
int64_t CTCPChannel::ThrottleWait(uint64_t received, int64_t elapsedMs, int64_t limit)
{
    if (limit <= 0 || elapsedMs <= 0 || static_cast<int64_t>(received * 1000 / elapsedMs) <= limit)
        return 0;
    return static_cast<int64_t>(received * 1000 / limit) - elapsedMs;
}

void CTCPChannel::ThrottleRx()
{
    if (m_rxBps <= 0)
        return;
    int64_t elapsed = static_cast<int64_t>(platform::nowOf(m_clock) - m_windowStart);
    int64_t wait = ThrottleWait(m_received, elapsed, m_rxBps);
    // A timer service that cannot arm a timer would stop receiving for good: receive instead.
    if (wait > 1 &&
        StartTimer(shared_from_this(), throttle_t(), static_cast<unsigned long>(wait)) != 0)
        return;
    ReceiveEx();
}

void CTCPChannel::OnMessage(throttle_t)
{
    // The count resets only after more than 1000 ms, so within a window the next ThrottleRx may
    // wait again.
    ThrottleReset();
    ReceiveEx();
}

void CTCPChannel::ThrottleReset()
{
    uint64_t now = platform::nowOf(m_clock);
    if (now - m_windowStart > 1000) {
        m_received = 0;
        m_windowStart = now;
    }
}

void CTCPChannel::OnReceiveEx(boost::shared_ptr<IBuffer> buffer, CAddress& from, eChannelState)
{
    // Bytes are counted for the throttle even when the state keeps them from OnReceive.
    m_received += buffer ? buffer->size() : 0;
    if (m_state == CONNECTING || m_state == CONNECTED)
        OnReceive(buffer, from);
}

void CTCPChannel::OnConnectEx(int error)
{
    if (error == 0 && !addressOf(&::getsockname, m_socket, m_local)) {
        CloseSocket();
        m_local.SetNull();
    }
    // Unlike the base class, OnConnect runs on every outcome.
    m_state = error == 0 ? CONNECTED : ERROR;
    OnConnect(error);
}

bool CTCPChannel::SendData(boost::shared_ptr<IBuffer> buffer) { return _SendDataToSocket(buffer); }

bool CTCPChannel::SendString(const std::string& text)
{
    return SendData(boost::shared_ptr<IBuffer>(new StringBuffer(text)));
}

bool CTCPChannel::_SendDataToSocket(boost::shared_ptr<IBuffer> buffer)
{
    // Send throttling paces the socket's sends to the send limit; nothing is dropped.
    uint64_t rate = m_txThrottle && m_txBps > 0 ? static_cast<uint64_t>(m_txBps) : 0;
    // The rate is re-applied when it changes or the socket is new; for example, the same 50000 on
    // a reopened socket still counts as changed. The applied rate is recorded only if setSendRate
    // succeeds, so a failure is retried on the next send.
    bool changed = rate != m_appliedTxRate || (rate != 0 && m_socket != m_txRateSocket);
    if (changed && HoldsSocket() && sockets().setSendRate(m_socket, rate, m_clock)) {
        m_appliedTxRate = rate;
        m_txRateSocket = m_socket;
    }
    return _SendDataToSocketEx(buffer);
}

bool CTCPChannel::_SendCopyDataToSocket(const char* data, unsigned length)
{
    // Copies the data, so the caller's bytes need not outlive the send.
    return _SendDataToSocketEx(boost::shared_ptr<IBuffer>(new Utils::ByteBuffer(data, length)));
}

bool CTCPChannel::_SendDataToSocketEx(boost::shared_ptr<IBuffer> buffer)
{
    if (!HoldsSocket() || !buffer)
        return false;
    size_t size = buffer->size();
    const unsigned char* data = buffer->buffer();
    // Each piece is a separate send with its own MSGWriteComplete, and the overlapped holds
    // `buffer` so the data lives until completion. For example, 2.5 pieces' worth of data gives
    // pieces 0, 1 and 2, the last half-length, queued in order.
    for (size_t piece = 0; piece <= size / kSendPiece; ++piece) {
        size_t offset = piece * kSendPiece;
        size_t length = std::min(kSendPiece, size - offset);
        OVERLAPPEDEX* overlapped = CreateOvlEvent(new MSGWriteComplete(shared_from_this()));
        overlapped->buffer = buffer;
        int code = sockets().send(m_socket, data + offset, length, overlapped);
        // Pieces already queued stay queued when a later one fails.
        if (code != 0 && code != platform::kIoPending)
            return false;
    }
    return true;
}

}  // namespace Net
