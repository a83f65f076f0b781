// A stand-in for the kernel filter driver: it serves the device protocol of
// platform/DeviceClient.h on a Unix stream socket, hands out the connect records queued in it
// and signals the connect-notify socket. Hostile modes answer out of turn, too much, never, or
// hang up, for the tests that the port must survive.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/files/FileDescriptor.h"
#include "ports/connmon/ConnectInfo.h"
#include "ports/connmon/platform/Event.h"

namespace standin {

enum class Mode {
    Normal,
    RefuseStart,  // 0x120004 answers status 5
    Oversized,    // every reply claims more output than the capacity
    Silent,       // requests are read and never answered
    Drop,         // a request closes the connection
};
bool modeByName(const std::string& name, Mode& mode);

struct Stats {
    unsigned starts = 0;
    unsigned stops = 0;
    unsigned reads = 0;
    unsigned excludes = 0;
    uint64_t lastExclude = 0;
    uint64_t eventHandle = 0;
    unsigned connections = 0;
    unsigned unanswered = 0;  // requests a silent driver read and left unanswered
    size_t pendingBytes = 0;
};

// A driver wedged before it serves: a socket bound at the path that listens with a full backlog
// and never accepts, so that a connect to it waits for room that never comes.
class WedgedListener {
public:
    explicit WedgedListener(std::string path);
    ~WedgedListener();
    WedgedListener(const WedgedListener&) = delete;
    WedgedListener& operator=(const WedgedListener&) = delete;

    // True when a connect that does not wait is turned away for want of room.
    bool wedged() const;

private:
    std::string m_path;
    Utils::Files::FileDescriptor m_listener;
    Utils::Files::FileDescriptor m_filler;  // the connection that fills the backlog
};

class StandinDriver {
public:
    StandinDriver(std::string devicePath, std::string notifyPath);
    ~StandinDriver();
    StandinDriver(const StandinDriver&) = delete;
    StandinDriver& operator=(const StandinDriver&) = delete;

    // Listens at the device path (a leftover socket file is replaced) and serves on a thread.
    bool start(int& error);
    void stop();

    void queueRecord(const _connect_info& record);
    void queueBytes(const std::string& bytes);
    // Sends `count` datagrams to the notify socket; how many went.
    unsigned signal(unsigned count);
    void setMode(Mode mode);
    Stats stats();
    // What the driver saw since the last call, in order, each once: the calls it received
    // ("start", "stop", "read", "exclude", "other") and every connection the client closed
    // ("closed"), each after the number of its connection (the first is 1) and a colon: "1:stop".
    std::vector<std::string> takeHistory();

    static _connect_info record(uint32_t srcIp, uint16_t srcPort, uint32_t dstIp, uint16_t dstPort,
                                uint32_t pid);

private:
    struct Client {
        Utils::Files::FileDescriptor fd;
        std::string input;
        unsigned serial = 0;
    };
    void serve();
    void acceptClient();
    // False when the client is to be dropped.
    bool readFrom(Client& client);
    bool answer(Client& client, uint32_t code, const std::string& input, uint32_t capacity);
    void remember(const Client& client, const char* event);

    std::string m_devicePath;
    std::string m_notifyPath;
    Utils::Files::FileDescriptor m_listener;
    platform::Event m_wake;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::mutex m_lock;  // guards what follows
    std::string m_pending;
    Mode m_mode = Mode::Normal;
    Stats m_stats;
    std::vector<std::string> m_history;
    std::map<int, Client> m_clients;  // by descriptor; the serving thread's own
};

}  // namespace standin
