// The filter driver's device and its four control codes.
#pragma once

#include <cstdint>
#include <string>

#include "ports/connmon/ConnectInfo.h"
#include "ports/connmon/platform/DeviceClient.h"

class TdiDevice {
public:
    static constexpr uint32_t kStart = 0x120004;
    static constexpr uint32_t kStop = 0x120008;
    static constexpr uint32_t kReadConnectEvents = 0x12000C;
    static constexpr uint32_t kExcludeProcess = 0x120010;

    // `path`: the device's socket; `timeoutMs`: the longest wait for one reply.
    TdiDevice(std::string path, uint32_t timeoutMs);
    ~TdiDevice() { Close(); }
    TdiDevice(const TdiDevice&) = delete;
    TdiDevice& operator=(const TdiDevice&) = delete;

    static constexpr uint64_t kNoDeadline = platform::DeviceClient::kNoDeadline;

    // Connects within the time-out of every call.
    bool OpenDevice();
    // Tells the driver to stop (when open; by `deadline`, see Stop) and closes the device.
    void Close(uint64_t deadline = kNoDeadline);
    bool isOpened() const { return m_device.isOpen(); }
    // Makes every call fail until the device is closed and opened again (from any thread).
    void shutdownConnection() { m_device.shutdown(); }
    // Makes every call and open, those that wait now included, fail from now on (from any
    // thread).
    void abandon() { m_device.abandon(); }
    // Opens fail, one that waits now included, until the matching allowConnects() (from any
    // thread; see DeviceClient::refuseConnects).
    void refuseConnects() { m_device.refuseConnects(); }
    void allowConnects() { m_device.allowConnects(); }

    // Starts redirecting and reporting; `event` is the connect-notify event's handle value.
    bool Start(uint64_t event);
    // With a deadline (monotonic milliseconds) the call ends by then, the wait for a call in
    // flight included: such a call is cut by shutting the connection down.
    bool Stop(uint64_t deadline = kNoDeadline);
    // The byte count the driver wrote into `records` (at most `size`), 0 when the call fails.
    uint32_t ReadConnectEvents(_connect_info* records, uint32_t size);
    bool setExcludeProcess(unsigned pid);

private:
    bool control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                 uint32_t capacity, uint32_t& written, uint64_t deadline = kNoDeadline);

    std::string m_path;
    uint32_t m_timeoutMs;
    platform::DeviceClient m_device;
};
