#include "ports/connmon/tests/StandinDriver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/connmon/TdiDevice.h"
#include "ports/connmon/platform/NotifySocket.h"
#include "ports/connmon/platform/UnixAddress.h"

namespace standin {
namespace {

// Least significant byte first: 0x00000105 goes out as 05 01 00 00.
void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Inverse of putU32, reading the four bytes at `at`; the caller must hold at least at+4 bytes,
// which readFrom ensures by waiting for 12.
uint32_t getU32(const std::string& in, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

// Names calls for the history; any code not listed is "other".
const char* callName(uint32_t code)
{
    switch (code) {
    case TdiDevice::kStart:
        return "start";
    case TdiDevice::kStop:
        return "stop";
    case TdiDevice::kReadConnectEvents:
        return "read";
    case TdiDevice::kExcludeProcess:
        return "exclude";
    default:
        return "other";
    }
}

// Little-endian over at most the first eight bytes; indices past the end are skipped, so a
// two-byte input 01 02 reads as 0x0201.
uint64_t getU64(const std::string& in)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0 && static_cast<size_t>(i) < in.size(); --i)
        value = value << 8 | static_cast<unsigned char>(in[i]);
    return value;
}

// Loops because send may take part of the data, retries on EINTR, and fails on an error or a zero
// return. MSG_NOSIGNAL turns a vanished peer into a failure instead of SIGPIPE.
bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// An unknown name returns false and leaves `mode` untouched.
bool modeByName(const std::string& name, Mode& mode)
{
    static const std::pair<const char*, Mode> names[] = {{"normal", Mode::Normal},
                                                         {"refuse_start", Mode::RefuseStart},
                                                         {"oversized", Mode::Oversized},
                                                         {"silent", Mode::Silent},
                                                         {"drop", Mode::Drop}};
    for (const auto& entry : names)
        if (name == entry.first) {
            mode = entry.second;
            return true;
        }
    return false;
}

StandinDriver::StandinDriver(std::string devicePath, std::string notifyPath)
    : m_devicePath(std::move(devicePath)), m_notifyPath(std::move(notifyPath)), m_wake(false, false)
{
}

// stop is idempotent, so a driver already stopped is destroyed without a second join.
StandinDriver::~StandinDriver() { stop(); }

_connect_info StandinDriver::record(uint32_t srcIp, uint16_t srcPort, uint32_t dstIp,
                                    uint16_t dstPort, uint32_t pid)
{
    _connect_info r;
    r.srcIp = srcIp;
    r.srcPort = srcPort;
    r.dstIp = dstIp;
    r.dstPort = dstPort;
    r.pid = pid;
    std::memset(r.reserved, 0xEE, sizeof r.reserved);
    return r;
}

// Only a leftover socket file is removed; any other file at the path stays, and bind then fails
// with errno reported.
bool StandinDriver::start(int& error)
{
    sockaddr_un address;
    if (!platform::unixAddress(m_devicePath, address, error))
        return false;
    struct stat existing;
    if (::lstat(m_devicePath.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(m_devicePath.c_str());
    m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listener.valid() ||
        ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.get(), 16) != 0) {
        error = errno;
        m_listener.reset();
        return false;
    }
    // Set before the thread starts so serve's loop does not exit at once.
    m_running = true;
    m_thread = std::thread(&StandinDriver::serve, this);
    return true;
}

void StandinDriver::stop()
{
    // The exchange lets only the first call proceed; later calls, and the destructor after an
    // explicit stop, return here.
    if (!m_running.exchange(false))
        return;
    // Wakes poll so serve sees m_running false without waiting out its 200 ms timeout. The join
    // must come before m_clients is cleared, since the serving thread owns that map.
    m_wake.set();
    m_thread.join();
    m_clients.clear();
    m_listener.reset();
    ::unlink(m_devicePath.c_str());
}

// Queues the record's bytes in host layout, exactly sizeof(_connect_info) of them.
void StandinDriver::queueRecord(const _connect_info& record)
{
    queueBytes(std::string(reinterpret_cast<const char*>(&record), sizeof record));
}

void StandinDriver::queueBytes(const std::string& bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Appended at the end while reads take from the front, so bytes come out in queue order and a
    // record can be split across two reads whose capacity is not a multiple of its size.
    m_pending += bytes;
}

unsigned StandinDriver::signal(unsigned count)
{
    unsigned sent = 0;
    // Counts only the datagrams whose signal returned 0.
    for (unsigned i = 0; i < count; ++i)
        sent += platform::NotifySocket::signal(m_notifyPath) == 0 ? 1 : 0;
    return sent;
}

void StandinDriver::setMode(Mode mode)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_mode = mode;
}

Stats StandinDriver::stats()
{
    std::lock_guard<std::mutex> hold(m_lock);
    Stats copy = m_stats;
    copy.pendingBytes = m_pending.size();
    return copy;
}

std::vector<std::string> StandinDriver::takeHistory()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> taken;
    // Swapping empties the history, so each event is handed out once.
    taken.swap(m_history);
    return taken;
}

void StandinDriver::serve()
{
    while (m_running) {
        // Rebuilt on every pass because clients come and go. Index 0 is the wake event, 1 the
        // listener, and clients start at 2.
        std::vector<pollfd> fds{{m_wake.descriptor(), POLLIN, 0}, {m_listener.get(), POLLIN, 0}};
        for (auto& client : m_clients)
            fds.push_back(pollfd{client.first, POLLIN, 0});
        // On a timeout, error or interrupt the loop simply rechecks m_running.
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            acceptClient();
        // Clients are found by descriptor in the map, and one accepted during this pass has no
        // entry in fds yet. A client that readFrom rejects is erased and so dropped.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto found = m_clients.find(fds[i].fd);
            if (found != m_clients.end() && !readFrom(found->second))
                m_clients.erase(found);
        }
    }
}

void StandinDriver::acceptClient()
{
    int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The map is keyed by descriptor. The serial counts connections from 1 and is taken under the
    // lock because stats() reads the counter from other threads.
    Client& client = m_clients[fd];
    client.fd.reset(fd);
    std::lock_guard<std::mutex> hold(m_lock);
    client.serial = ++m_stats.connections;
}

void StandinDriver::remember(const Client& client, const char* event)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_history.push_back(std::to_string(client.serial) + ":" + event);
}

bool StandinDriver::readFrom(Client& client)
{
    char chunk[4096];
    ssize_t n = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
    // End of stream or a receive error ends the client and is the only path that records "closed".
    if (n <= 0) {
        remember(client, "closed");
        return false;
    }
    client.input.append(chunk, static_cast<size_t>(n));
    // Several frames may sit in one receive and a frame may span receives. A header with length 8
    // needs 20 bytes buffered; with fewer, the loop waits for the next recv.
    while (client.input.size() >= 12) {
        uint32_t code = getU32(client.input, 0);
        uint32_t length = getU32(client.input, 4);
        uint32_t capacity = getU32(client.input, 8);
        // An oversized length drops the client before any of its input is buffered or the call is
        // recorded.
        if (length > platform::DeviceClient::kMaxInput)
            return false;
        if (client.input.size() < 12 + length)
            break;
        std::string input = client.input.substr(12, length);
        client.input.erase(0, 12 + length);
        // Recorded before answering, so Silent and Drop still leave the call in the history.
        remember(client, callName(code));
        if (!answer(client, code, input, capacity))
            return false;
    }
    return true;
}

bool StandinDriver::answer(Client& client, uint32_t code, const std::string& input,
                           uint32_t capacity)
{
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        switch (m_mode) {
        // The connection stays open and the request is counted, but no reply is sent.
        case Mode::Silent:
            ++m_stats.unanswered;
            return true;
        // Returning false makes serve erase the client, closing it from the driver's side; no
        // "closed" entry is recorded for this.
        case Mode::Drop:
            return false;
        // Whatever the code, the reply claims capacity+40 bytes and sends them, with no call
        // counted. Here the send happens while m_lock is held.
        case Mode::Oversized:
            putU32(reply, 0);
            putU32(reply, capacity + 40);
            reply.append(capacity + 40, '\x55');
            return sendAll(client.fd.get(), reply);
        default:
            break;
        }
        uint32_t status = 0;
        std::string output;
        // A start needs exactly eight input bytes, read as the event handle, and is refused in
        // RefuseStart mode.
        if (code == TdiDevice::kStart && input.size() == 8 && m_mode != Mode::RefuseStart) {
            ++m_stats.starts;
            m_stats.eventHandle = getU64(input);
        } else if (code == TdiDevice::kStop) {
            ++m_stats.stops;
        } else if (code == TdiDevice::kReadConnectEvents) {
            ++m_stats.reads;
            // Takes up to `capacity` bytes from the front; with nothing pending the reply is
            // status 0 with zero output bytes.
            output = m_pending.substr(0, capacity);
            m_pending.erase(0, output.size());
        } else if (code == TdiDevice::kExcludeProcess && input.size() == 8) {
            ++m_stats.excludes;
            m_stats.lastExclude = getU64(input);
        } else {
            // A refused or malformed start answers 5. A malformed exclude or an unknown code
            // answers 1, and no counter moves.
            status = code == TdiDevice::kStart ? 5 : 1;
        }
        putU32(reply, status);
        putU32(reply, static_cast<uint32_t>(output.size()));
        reply += output;
    }
    return sendAll(client.fd.get(), reply);
}

// On any failure the members stay invalid, and wedged() then answers false.
WedgedListener::WedgedListener(std::string path) : m_path(std::move(path))
{
    sockaddr_un address;
    int error = 0;
    if (!platform::unixAddress(m_path, address, error))
        return;
    m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A backlog of 0 takes one connection, the filler's; every later one waits.
    if (!m_listener.valid() ||
        ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.get(), 0) != 0) {
        m_listener.reset();
        return;
    }
    m_filler.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed filler is reset, so wedged() reports false instead of probing a listener with room.
    if (::connect(m_filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        m_filler.reset();
}

// The path is removed only when this object holds a listener, meaning its bind succeeded.
WedgedListener::~WedgedListener()
{
    if (m_listener.valid())
        ::unlink(m_path.c_str());
}

// The probe does not block. Its connect to a Unix listener with a full backlog fails at once with
// EAGAIN, and errno is read right after that call.
bool WedgedListener::wedged() const
{
    sockaddr_un address;
    int error = 0;
    if (!m_filler.valid() || !platform::unixAddress(m_path, address, error))
        return false;
    Utils::Files::FileDescriptor probe(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    return probe.valid() &&
           ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
           errno == EAGAIN;
}

}  // namespace standin
