/*
 * Runs the process's socket manager and the base channel's lifecycle. The manager's thread serves
 * the socket service, and channels are spread over 64 locked slots. A latched network event calls
 * OnNetEvent for the whole slot, which dispatches accept, connect, read and close to each channel
 * there. Channels do not register or close inline: they post MSGRegister, MSGConnect, MSGClose,
 * MSGUnregister, MSGAccept and MSGRecv to the completion port, and the handlers run when those
 * messages execute. CreateSocket or OnAccept posts MSGRegister once; _CloseConnection posts
 * MSGClose and then MSGUnregister. Receive blocks are recycled through a small pool.
 */
#include "ports/connmon/runtime/sockets/basetransport.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/log/Logger.h"

using Utils::logger;

void logWsaError(const char* text)
{
    // errno is copied first, before strerror_r or the logger can change it.
    int error = errno;
    char message[1024] = "";
    // This is the GNU form, which returns a pointer that may point into `message` or at a static
    // text, so the returned pointer is printed rather than `message`.
    const char* described = strerror_r(error, message, sizeof message);
    logger().errorExt("%s #%d: %s", text, error, described ? described : "");
}

namespace Net {

const char* stateText(eChannelState state)
{
    static const char* const texts[] = {"IDLE", "LISTENING", "CONNECTING", "CONNECTED", "ERROR"};
    // A state outside IDLE..ERROR gives "" instead of reading past the table.
    return state >= IDLE && state <= ERROR ? texts[state] : "";
}

// The manager ----------------------------------------------------------------------------------

CWsaManager::CWsaManager() : TActiveObject("TCPManager", true), m_port(&m_sockets) { Resume(); }

CWsaManager::~CWsaManager() { Stop(); }

// Created on first use, which may be the first PostMessage2IO.
CWsaManager& CWsaManager::Instance()
{
    static CWsaManager manager;
    return manager;
}

// Serves sockets on the manager's thread and checks the running flag every 100 ms.
void CWsaManager::OnProcess() { m_sockets.run(RunningFlag(), 100); }

void CWsaManager::Stop()
{
    // The thread is killed before the slots are emptied; clearing the sets drops the manager's
    // references to the channels.
    Kill(2000);
    for (Slot& slot : m_slots) {
        CCriticalSection::Locker hold(slot.lock);
        slot.channels.clear();
    }
}

SOCKET CWsaManager::RegisterTransport(const boost::shared_ptr<CBaseChannel>& channel, SOCKET socket)
{
    // Starts from a rotating counter and takes the first slot from start+1 whose lock is free
    // without waiting. For example, m_next 65 gives start 1, and slots 2, 3, …, 63, 0, 1 are
    // tried. Only if every slot is busy does it block on slot start+1.
    unsigned start = m_next.fetch_add(1) % kSlots;
    unsigned chosen = kSlots;
    for (unsigned i = 1; i <= kSlots && chosen == kSlots; ++i) {
        unsigned slot = (start + i) % kSlots;
        if (m_slots[slot].lock.tryEnter())
            chosen = slot;
    }
    if (chosen == kSlots) {
        chosen = (start + 1) % kSlots;
        m_slots[chosen].lock.enter();
    }
    // The slot is stored on the channel so UnregisterTransport can find the set again.
    channel->SetSlot(chosen);
    m_slots[chosen].channels.insert(channel);
    // Released before eventSelect, because notify runs OnNetEvent on the service thread, which
    // needs this same lock.
    m_slots[chosen].lock.leave();
    // The notify captures only the slot index, so an event on any socket of the slot makes
    // OnNetEvent scan every channel in it.
    bool watched =
        m_sockets.eventSelect(socket,
                              platform::FD_READ | platform::FD_WRITE | platform::FD_ACCEPT |
                                  platform::FD_CONNECT | platform::FD_CLOSE,
                              [this, chosen] { OnNetEvent(chosen); });
    if (!watched) {
        m_sockets.close(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

void CWsaManager::UnregisterTransport(const boost::shared_ptr<CBaseChannel>& channel)
{
    // The modulo keeps the index in range even for a channel never given a slot (default 0).
    Slot& slot = m_slots[channel->Slot() % kSlots];
    CCriticalSection::Locker hold(slot.lock);
    slot.channels.erase(channel);
}

void CWsaManager::OnNetEvent(unsigned index)
{
    Slot& slot = m_slots[index % kSlots];
    // Handlers run with the slot lock held, so RegisterTransport's tryEnter skips this slot
    // meanwhile.
    CCriticalSection::Locker hold(slot.lock);
    // A copy: a handler may change the slot's set.
    std::vector<boost::shared_ptr<CBaseChannel>> channels(slot.channels.begin(),
                                                          slot.channels.end());
    for (const auto& channel : channels) {
        SOCKET socket = channel->SocketNo();
        platform::NetworkEvents events;
        // Channels without a socket, or whose socket the service does not know, are skipped. The
        // order is accept, connect, read, close, so data that arrived with a close is received
        // before _CloseByRemote.
        if (socket == 0 || socket == INVALID_SOCKET || !m_sockets.takeNetworkEvents(socket, events))
            continue;
        if (events.events & platform::FD_ACCEPT)
            channel->_Accept();
        if (events.events & platform::FD_CONNECT)
            channel->OnEstablishConnection(events.connectError);
        if (events.events & platform::FD_READ)
            channel->Receive();
        if (events.events & platform::FD_CLOSE)
            channel->_CloseByRemote();
    }
}

size_t CWsaManager::registered()
{
    // Each slot is locked in turn, so the total is not a single snapshot across slots.
    size_t count = 0;
    for (Slot& slot : m_slots) {
        CCriticalSection::Locker hold(slot.lock);
        count += slot.channels.size();
    }
    return count;
}

}  // namespace Net

void PostMessage2IO(IBaseExec* message)
{
    // The overlapped is owned here until QueuePacket accepts it (returns 0); otherwise it is freed
    // on return.
    std::unique_ptr<OVERLAPPEDEX> overlapped(CreateOvlEvent(message));
    if (Net::CWsaManager::Instance().port().QueuePacket(0, 0, overlapped.get()) == 0)
        overlapped.release();
}

void AddMessage2IO(CIOPortExec* message) { PostMessage2IO(message); }

namespace Net {

// The channel ----------------------------------------------------------------------------------

CBaseChannel::~CBaseChannel()
{
    // Socket 0 counts as none (HoldsSocket), as does INVALID_SOCKET.
    if (HoldsSocket())
        CWsaManager::Instance().sockets().close(m_socket);
}

void CBaseChannel::Post(IBaseExec* message) { PostMessage2IO(message); }

void CBaseChannel::CloseSocket()
{
    if (HoldsSocket())
        CWsaManager::Instance().sockets().close(m_socket);
    // Forgotten even when nothing was held.
    m_socket = INVALID_SOCKET;
}

SOCKET CBaseChannel::CreateSocket(int type)
{
    // Only stream sockets are supported; any other type gives INVALID_SOCKET.
    if (type != SOCK_STREAM)
        return INVALID_SOCKET;
    int error = 0;
    SOCKET socket = CWsaManager::Instance().sockets().createStream(error);
    if (socket == INVALID_SOCKET)
        return INVALID_SOCKET;
    // The key is the socket number, so its overlapped completions arrive with that key.
    if (CWsaManager::Instance().port().AssociateSocket(socket, static_cast<uintptr_t>(socket)) !=
        0) {
        CWsaManager::Instance().sockets().close(socket);
        return INVALID_SOCKET;
    }
    // Registration (slot and eventSelect) happens only when MSGRegister runs from the port, and is
    // posted once until _CloseConnection clears the flag.
    if (!m_registered) {
        Post(new MSGRegister(shared_from_this(), socket));
        m_registered = true;
    }
    return socket;
}

bool CBaseChannel::AssociateSocket(SOCKET socket)
{
    // Unlike CreateSocket and PassiveOpen, this associates with key 0.
    return CWsaManager::Instance().port().AssociateSocket(socket, 0) == 0;
}

void CBaseChannel::OnRegister(SOCKET socket)
{
    CWsaManager::Instance().RegisterTransport(shared_from_this(), socket);
}

void CBaseChannel::OnUnregister()
{
    CWsaManager::Instance().UnregisterTransport(shared_from_this());
    OnDesroy();
}

void CBaseChannel::Close()
{
    // Runs while m_socket is still set, so the socket is closed and the messages are posted before
    // the fields are reset.
    _CloseConnection();
    m_remote.SetNull();
    m_listen.SetNull();
    m_local.SetNull();
    m_socket = INVALID_SOCKET;
    m_state = IDLE;
}

void CBaseChannel::GetListenAddress(CAddress& address) const
{
    if (m_state == LISTENING)
        address = m_listen;
    else
        address.SetNull();
}

void CBaseChannel::_CloseByRemote()
{
    _CloseConnection();
    OnClosedRemotely();
}

void CBaseChannel::_CloseConnection()
{
    // With no socket this does nothing, so repeated closes post no second MSGClose or
    // MSGUnregister.
    if (!HoldsSocket())
        return;
    CloseSocket();
    Post(new MSGClose(shared_from_this()));
    if (m_registered) {
        Post(new MSGUnregister(shared_from_this()));
        m_registered = false;
    }
}

void CBaseChannel::_SetState(eChannelState state)
{
    // Entering ERROR closes and forgets the socket.
    if (state == ERROR)
        CloseSocket();
    m_state = state;
}

void CBaseChannel::OnReceive(boost::shared_ptr<IBuffer>, CAddress&) {}

void CBaseChannel::OnReceiveEx(boost::shared_ptr<IBuffer> buffer, CAddress& from, eChannelState)
{
    OnReceive(buffer, from);
}

void CBaseChannel::OnConnect(int) {}

void CBaseChannel::OnConnectEx(int error)
{
    // OnConnect runs only for the first outcome. For example, from CONNECTING an error 0 gives
    // CONNECTED and OnConnect(0); a later MSGConnect only updates the state.
    eChannelState before = m_state;
    m_state = error == 0 ? CONNECTED : ERROR;
    if (before != CONNECTED && before != ERROR)
        OnConnect(error);
}

void CBaseChannel::OnAccept(SOCKET, std::list<std::string>&)
{
    // An accepted channel registers its socket here if no registration is pending.
    if (!m_registered && HoldsSocket()) {
        Post(new MSGRegister(shared_from_this(), m_socket));
        m_registered = true;
    }
}

void CBaseChannel::OnEstablishConnection(int error)
{
    // A failed connection drops its socket before MSGConnect is posted, so the handler already
    // sees no socket.
    if (error != 0)
        CloseSocket();
    Post(new MSGConnect(shared_from_this(), error));
}

void CBaseChannel::OnClosedRemotely()
{
    if (!HoldsSocket())
        return;
    CloseSocket();
    Post(new MSGClose(shared_from_this()));
}

void CBaseChannel::OnAddConnection(SOCKET socket, std::list<std::string>& texts)
{
    // The accepted socket travels in the overlapped record's socket field, cast to uint32_t;
    // MSGAccept::Execute reads it back.
    MSGAccept* message = new MSGAccept(shared_from_this());
    message->m_texts = texts;
    std::unique_ptr<OVERLAPPEDEX> overlapped(CreateOvlEvent(message));
    message->m_overlapped = overlapped.get();
    overlapped->record->socket = static_cast<uint32_t>(socket);
    if (CWsaManager::Instance().port().QueuePacket(0, 0, overlapped.get()) == 0)
        overlapped.release();
}

void CBaseChannel::OnCloseEx()
{
    // The state is IDLE before OnClose, so the handler already sees it.
    m_state = IDLE;
    OnClose();
}

void CBaseChannel::_Error(int, const char*)
{
    _CloseConnection();
    _SetState(ERROR);
    if (m_state == ERROR)
        OnError();
}

// Messages -------------------------------------------------------------------------------------

void MSGAccept::Execute()
{
    // Without an overlapped or record, OnAccept gets INVALID_SOCKET.
    SOCKET socket = m_overlapped && m_overlapped->record
                        ? static_cast<SOCKET>(m_overlapped->record->socket)
                        : INVALID_SOCKET;
    m_channel->OnAccept(socket, m_texts);
}

namespace {

// Receive buffers come back here when their last holder lets go, so that a stream of receives
// reuses a few blocks instead of taking fresh memory (and its page faults) each time.
class ReceiveBufferPool {
public:
    static ReceiveBufferPool& instance()
    {
        // Heap-allocated and never deleted, so buffers destroyed during static destruction still
        // reach a live pool.
        static ReceiveBufferPool* const pool = new ReceiveBufferPool();  // used until the very end
        return *pool;
    }
    std::unique_ptr<unsigned char[]> take()
    {
        {
            // The lock covers only the free list; a fresh block is allocated outside it.
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_free.empty()) {
                std::unique_ptr<unsigned char[]> block = std::move(m_free.back());
                m_free.pop_back();
                return block;
            }
        }
        return std::unique_ptr<unsigned char[]>(new unsigned char[MSGRecv::kBytes]);
    }
    void give(std::unique_ptr<unsigned char[]> block)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Null blocks are dropped, and blocks beyond kKept are freed as their unique_ptr goes out
        // of scope.
        if (block && m_free.size() < kKept)
            m_free.push_back(std::move(block));
    }

private:
    static const size_t kKept = 32;  // 2 MiB at most
    std::mutex m_lock;
    std::vector<std::unique_ptr<unsigned char[]>> m_free;
};

class ReceiveBuffer : public Utils::ByteBuffer {
public:
    // Holds kBytes uncleared bytes, which the receive overwrites.
    ReceiveBuffer() : ByteBuffer(ReceiveBufferPool::instance().take(), MSGRecv::kBytes) {}
    ~ReceiveBuffer() override
    {
        // Only a block still at full capacity goes back. resize(1200) leaves capacity at 65535, so
        // that block is reused.
        size_t capacity = 0;
        std::unique_ptr<unsigned char[]> block = releaseStorage(capacity);
        if (capacity == MSGRecv::kBytes)
            ReceiveBufferPool::instance().give(std::move(block));
    }
};

}  // namespace

// The channel's state at posting time is carried to OnReceiveEx.
MSGRecv::MSGRecv(boost::shared_ptr<CBaseChannel> channel, eChannelState state)
    : ChannelMessage(channel), m_state(state), m_buffer(new ReceiveBuffer())
{
}

void MSGRecv::Execute()
{
    CompletionRecord* record = m_overlapped ? m_overlapped->record : nullptr;
    // A zero-byte or failed completion delivers no data. OnReceiveCompleted still runs after every
    // completion, so in-flight counts kept by channel classes stay balanced. For example, 1200
    // bytes shrink the buffer to 1200 before it is handed on.
    if (record && record->bytes != 0 && record->result == 0) {
        m_buffer->resize(record->bytes);
        CAddress nowhere;
        m_channel->OnReceiveEx(m_buffer, nowhere, m_state);
    }
    m_channel->OnReceiveCompleted();
}

}  // namespace Net
