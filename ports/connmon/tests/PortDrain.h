// Runs the messages waiting in the socket manager's completion port on the calling thread,
// for tests that have no fiber worker.
#pragma once

#include <memory>

#include "ports/connmon/runtime/CompletionPort.h"
#include "ports/connmon/runtime/ExecMessages.h"
#include "ports/connmon/runtime/sockets/basetransport.h"

// Takes and runs packets until none comes within `milliseconds`; answers how many ran.
inline int drainPort(uint32_t milliseconds)
{
    CompletionPort& port = Net::CWsaManager::Instance().port();
    int ran = 0;
    for (;;) {
        uint32_t bytes = 0;
        uintptr_t key = 0;
        OVERLAPPEDEX* taken = nullptr;
        if (port.DequeuePacket(milliseconds, bytes, key, taken) == kWaitTimeoutResult)
            return ran;
        std::unique_ptr<OVERLAPPEDEX> overlapped(taken);
        if (overlapped && overlapped->record && overlapped->record->message) {
            overlapped->record->bytes = bytes;
            overlapped->record->message->Execute();
            ++ran;
        }
    }
}
