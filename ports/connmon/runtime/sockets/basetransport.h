// Carried runtime: none of connmon_port's six commands starts it.
// Socket channels: the socket manager ("TCPManager", the process's one CWsaManager) with its
// completion port and 64 event slots, and the channel base class with its state machine.
// Network events are handled on the manager's thread; the messages that channels post (and
// the completions of their overlapped operations) run on whatever takes them from the port:
// a CLongOperation's fibers (ports/connmon/runtime/FiberOps.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/threads/CriticalSection.h"
#include "ports/connmon/Address.h"
#include "ports/connmon/TActive.h"
#include "ports/connmon/runtime/CompletionPort.h"
#include "ports/connmon/runtime/ExecMessages.h"
#include "ports/connmon/runtime/platform/SocketService.h"
#include "ports/connmon/runtime/sockets/Buffers.h"

typedef int SOCKET;
const SOCKET INVALID_SOCKET = platform::kInvalidSocket;
const int SOCKET_ERROR = -1;

// Logs the last socket error (errno) and its text as "%s #%d: %s".
void logWsaError(const char* text);

// Posts the message (owned from here on) with 0 bytes and key 0 to the socket manager's
// completion port, creating the manager on first use.
void PostMessage2IO(IBaseExec* message);
// The same for a wrapped shared message.
void AddMessage2IO(CIOPortExec* message);

namespace Net {

// The throttle's timer message: 0 resumes receiving.
struct throttle_t {
    int kind = 0;
};

enum eChannelState { IDLE = 0, LISTENING = 1, CONNECTING = 2, CONNECTED = 3, ERROR = 4 };
const char* stateText(eChannelState state);

struct net_restrictions_t {
    std::string text;
    uint32_t value = 0;
    std::string text2;
};

class CBaseChannel;

class CWsaManager : public TActiveObject {
public:
    static constexpr unsigned kSlots = 64;

    static CWsaManager& Instance();
    ~CWsaManager() override;

    CompletionPort& port() { return m_port; }
    platform::SocketService& sockets() { return m_sockets; }

    // Joins a slot and watches the socket's network events; INVALID_SOCKET (the socket
    // closed) when they cannot be watched.
    SOCKET RegisterTransport(const boost::shared_ptr<CBaseChannel>& channel, SOCKET socket);
    void UnregisterTransport(const boost::shared_ptr<CBaseChannel>& channel);
    // Runs the latched network events of every channel of the slot.
    void OnNetEvent(unsigned slot);
    void Stop();
    // There is no security support library here.
    bool LoadSecurityLibrary() { return false; }
    size_t registered();

protected:
    void OnProcess() override;

private:
    CWsaManager();

    struct Slot {
        CCriticalSection lock;
        std::set<boost::shared_ptr<CBaseChannel>> channels;
    };

    CompletionPort m_port;
    platform::SocketService m_sockets;
    Slot m_slots[kSlots];
    std::atomic<unsigned> m_next{0};
};

class CBaseChannel : public boost::enable_shared_from_this<CBaseChannel> {
public:
    CBaseChannel() = default;
    virtual ~CBaseChannel();
    CBaseChannel(const CBaseChannel&) = delete;
    CBaseChannel& operator=(const CBaseChannel&) = delete;

    virtual bool ActiveOpen(const CAddress& address) = 0;
    virtual bool PassiveOpen(int socket) = 0;
    virtual bool ListenOpen(CAddress& address) = 0;
    virtual bool SendData(boost::shared_ptr<IBuffer> buffer) = 0;
    virtual void SetRestrictions(const std::list<net_restrictions_t>& restrictions) = 0;
    virtual void Close();
    virtual bool IsConnected() const { return m_state == CONNECTED; }
    virtual void GetRemoteAddress(CAddress& address) const { address = m_remote; }
    virtual const CAddress& GetRemoteAddress() const { return m_remote; }
    virtual void GetLocalAddress(CAddress& address) const { address = m_local; }
    virtual const CAddress& GetLocalAddress() const { return m_local; }
    virtual void GetListenAddress(CAddress& address) const;
    virtual eChannelState _GetState() const { return m_state; }
    virtual SOCKET SocketNo() const { return m_socket; }
    virtual bool Receive() = 0;
    virtual void OnWriteComplete() {}
    virtual int GetType() = 0;
    virtual void _Accept() = 0;
    virtual void _CloseByRemote();
    virtual void _CloseConnection();
    virtual void _SetState(eChannelState state);
    virtual void OnDesroy() {}
    virtual void OnReceive(boost::shared_ptr<IBuffer> buffer, CAddress& from);
    virtual void OnReceiveEx(boost::shared_ptr<IBuffer> buffer, CAddress& from,
                             eChannelState state);
    // After each completed receive, its data (if any) handed to OnReceiveEx().
    virtual void OnReceiveCompleted() {}
    virtual void OnError() {}
    virtual void OnConnect(int error);
    virtual void OnConnectEx(int error);
    virtual void OnClose() {}
    virtual void OnAccept(SOCKET socket, std::list<std::string>& texts);
    virtual bool _SendDataToSocket(boost::shared_ptr<IBuffer> buffer) = 0;

    SOCKET CreateSocket(int type);
    void OnEstablishConnection(int error);
    void OnClosedRemotely();
    void OnAddConnection(SOCKET socket, std::list<std::string>& texts);
    void OnCloseEx();
    void _Error(int line, const char* file);
    bool _IsReady() const { return m_ready; }
    void _Ready() { m_ready = true; }
    void _NotReady() { m_ready = false; }
    bool AssociateSocket(SOCKET socket);
    void OnRegister(SOCKET socket);
    void OnUnregister();
    bool IsRegistered() const { return m_registered; }
    void SetSlot(unsigned slot) { m_slot = slot; }
    unsigned Slot() const { return m_slot; }

protected:
    // Posts a message of this channel to the manager's completion port (owned from here on).
    void Post(IBaseExec* message);
    bool HoldsSocket() const { return m_socket != 0 && m_socket != INVALID_SOCKET; }
    // Closes the held socket and forgets it.
    void CloseSocket();

    CAddress m_remote;
    CAddress m_listen;
    CAddress m_local;
    unsigned m_slot = 0;
    bool m_ready = false;
    SOCKET m_socket = INVALID_SOCKET;
    eChannelState m_state = IDLE;
    bool m_registered = false;
};

// The messages of the channels.
class ChannelMessage : public IBaseExec {
public:
    explicit ChannelMessage(boost::shared_ptr<CBaseChannel> channel) : m_channel(channel) {}

protected:
    boost::shared_ptr<CBaseChannel> m_channel;
};

class MSGRegister : public ChannelMessage {
public:
    MSGRegister(boost::shared_ptr<CBaseChannel> channel, SOCKET socket)
        : ChannelMessage(channel), m_socket(socket)
    {
    }
    void Execute() override { m_channel->OnRegister(m_socket); }

private:
    SOCKET m_socket;
};

class MSGUnregister : public ChannelMessage {
public:
    using ChannelMessage::ChannelMessage;
    void Execute() override { m_channel->OnUnregister(); }
};

class MSGConnect : public ChannelMessage {
public:
    MSGConnect(boost::shared_ptr<CBaseChannel> channel, int error)
        : ChannelMessage(channel), m_error(error)
    {
    }
    void Execute() override { m_channel->OnConnectEx(m_error); }

private:
    int m_error;
};

class MSGClose : public ChannelMessage {
public:
    using ChannelMessage::ChannelMessage;
    void Execute() override { m_channel->OnCloseEx(); }
};

class MSGAccept : public ChannelMessage {
public:
    using ChannelMessage::ChannelMessage;
    void Execute() override;
    OVERLAPPEDEX* m_overlapped = nullptr;
    std::list<std::string> m_texts;
};

class MSGRecv : public ChannelMessage {
public:
    static constexpr size_t kBytes = 65535;
    MSGRecv(boost::shared_ptr<CBaseChannel> channel, eChannelState state);
    void Execute() override;
    OVERLAPPEDEX* m_overlapped = nullptr;
    eChannelState m_state;
    boost::shared_ptr<Utils::ByteBuffer> m_buffer;
};

// Runs the channel's OnWriteComplete() (nothing, unless a channel class overrides it).
class MSGWriteComplete : public ChannelMessage {
public:
    using ChannelMessage::ChannelMessage;
    void Execute() override { m_channel->OnWriteComplete(); }
};

class MSGNetEvent : public IBaseExec {
public:
    explicit MSGNetEvent(unsigned slot) : m_slot(slot) {}
    void Execute() override { CWsaManager::Instance().OnNetEvent(m_slot); }

private:
    unsigned m_slot;
};

}  // namespace Net
