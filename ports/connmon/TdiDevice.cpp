/*
 * Talks to the filter driver's device through control requests. Each command is a code with an
 * optional 8-byte little-endian argument, sent with the configured reply timeout. Opening and
 * closing frame the commands, and Close sends the stop request before closing the device.
 */
#include "ports/connmon/TdiDevice.h"

#include <cstdint>

#include "Common/log/Logger.h"

using Utils::logger;

namespace {

// Least significant byte first: 0x0102 gives bytes[0] = 0x02, bytes[1] = 0x01 and zeros in the
// rest.
void littleEndian64(uint64_t value, unsigned char (&bytes)[8])
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

TdiDevice::TdiDevice(std::string path, uint32_t timeoutMs)
    : m_path(std::move(path)), m_timeoutMs(timeoutMs)
{
}

bool TdiDevice::OpenDevice()
{
    int error = 0;
    bool opened = m_device.open(m_path, error, m_timeoutMs);
    logger().debugExt("TdiDevice::OpenDevice(): handle = %p",
                      reinterpret_cast<void*>(static_cast<intptr_t>(m_device.handle())));
    if (!opened)
        logger().debugExt("TdiDevice::OpenDevice(): error = %d", error);
    return opened;
}

void TdiDevice::Close(uint64_t deadline)
{
    // Nothing is sent when the device is not open.
    if (!m_device.isOpen())
        return;
    Stop(deadline);
    m_device.close();
}

bool TdiDevice::control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                        uint32_t capacity, uint32_t& written, uint64_t deadline)
{
    return m_device.control(code, input, inputLength, output, capacity, written, m_timeoutMs,
                            deadline);
}

bool TdiDevice::Start(uint64_t event)
{
    if (!m_device.isOpen())
        return false;
    unsigned char input[8];
    littleEndian64(event, input);
    uint32_t written = 0;
    // Start checks that the device is open itself; the other requests leave that to the control
    // call.
    return control(kStart, input, sizeof input, nullptr, 0, written);
}

bool TdiDevice::Stop(uint64_t deadline)
{
    uint32_t written = 0;
    // Stop passes its caller's deadline along with the reply timeout; the other requests use
    // control's default deadline.
    return control(kStop, nullptr, 0, nullptr, 0, written, deadline);
}

uint32_t TdiDevice::ReadConnectEvents(_connect_info* records, uint32_t size)
{
    uint32_t written = 0;
    // A failed request counts as nothing read. Otherwise the answer is what control reports as
    // written, with `size` passed as the capacity of `records`.
    return control(kReadConnectEvents, nullptr, 0, records, size, written) ? written : 0;
}

bool TdiDevice::setExcludeProcess(unsigned pid)
{
    unsigned char input[8];
    // The process id is widened to 64 bits and sent the same way as Start's event value.
    littleEndian64(pid, input);
    uint32_t written = 0;
    return control(kExcludeProcess, input, sizeof input, nullptr, 0, written);
}
