// The filter driver's device on this platform: a Unix stream socket (setting `device`,
// default /run/gateway/HalvotecBW) that speaks one control call at a time:
//
//   request: u32 code, u32 input length, u32 output capacity (little-endian), the input
//   reply:   u32 status (0: success), u32 output length (at most the capacity; 0 unless the
//            status is 0), the output
//
// A broken reply, a closed connection or no whole reply within the time-out fails the call and
// shuts the connection down: every later call fails until the connection is closed and made
// again. Connecting is bounded by the same time-out (a driver whose listener never accepts fills
// its backlog). Only a driver run by this user or by root is spoken to.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "Common/files/FileDescriptor.h"

namespace platform {

class DeviceClient {
public:
    // Largest input a call sends; the codes take at most 8 bytes.
    static constexpr uint32_t kMaxInput = 4096;
    // A deadline that never comes.
    static constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();

    DeviceClient() = default;
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // Connects to the socket at `path` within `timeoutMs`; false with the errno in `error`
    // (ENOENT: no driver; ETIMEDOUT: a listener that does not take the connection; ECANCELED:
    // connects refused or abandoned).
    bool open(const std::string& path, int& error, uint32_t timeoutMs);
    bool isOpen() const { return m_fd.load() >= 0; }
    // The descriptor's number (the handle value of the log lines), -1 when closed.
    int handle() const { return m_fd.load(); }

    // One control call; false when the call fails. `written` gets the output's length. The reply
    // is awaited for `timeoutMs`, and no later than `deadline` (monotonic milliseconds), which
    // also bounds the wait for the line: a call that does not get the line by then shuts the
    // connection down, since the call that holds it has hung.
    bool control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                 uint32_t capacity, uint32_t& written, uint32_t timeoutMs,
                 uint64_t deadline = kNoDeadline);

    // Makes a call that waits now, and every later one, fail at once; safe from any thread.
    void shutdown();
    // From now until the matching allowConnects(), a connect that waits now fails within a
    // tenth of a second and every open fails at once; the connection held, if any, stays.
    // Refusals nest; safe from any thread.
    void refuseConnects();
    void allowConnects();
    // Shuts down for good: a call or a connect that waits now fails at once (a connect within a
    // tenth of a second), and so does every later one, opens included; safe from any thread.
    void abandon();
    // Closes the connection once no call runs any more.
    void close();

private:
    bool exchange(int fd, uint32_t code, const void* input, uint32_t inputLength, void* output,
                  uint32_t capacity, uint32_t& written, uint64_t deadline, bool& broken);

    std::mutex m_callLock;  // one call at a time; held by open() and close()
    std::mutex m_fdLock;    // the descriptor's life, for shutdown() from other threads
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_shut{false};
    std::atomic<unsigned> m_connectRefusals{0};  // abandon() makes one that never ends
    Utils::Files::FileDescriptor m_owner;
};

}  // namespace platform
