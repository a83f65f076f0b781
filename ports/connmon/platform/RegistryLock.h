// The writers' lock of a registry file, across processes: an exclusive flock on the file named
// by the registry file's own path (symbolic links followed) and ".lock", held from the read to
// the rename, so that every writer that locks beside the file it replaces takes the same lock.
//
// The lock file is made when missing and takes the registry file's owner and group; it is
// readable (so lockable) by each class of user that may write the registry and by nobody else:
// whoever may write the registry may take its lock, and a mere reader cannot hold writers up.
// (Only root may give a file to another user: a lock file made by someone else keeps its
// maker.) A lock file that is not a regular file (a FIFO, a symbolic link, a folder) is
// refused, never waited on.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "Common/files/FileDescriptor.h"
#include "ports/connmon/platform/Clock.h"
#include "ports/connmon/platform/Event.h"

namespace platform {

// How long a writer waits for the lock that another holds: `limitMs` on `clock` (tests move a
// clock of their own), or until `giveUp` is set (the port has closed).
struct RegistryLockWait {
    // The default of the setting registry_lock_ms.
    static constexpr uint32_t kDefaultLimitMs = 2000;
    // How often a held lock is tried again.
    static constexpr uint32_t kRetryMs = 10;

    uint32_t limitMs = kDefaultLimitMs;
    MsClock clock;
    Event* giveUp = nullptr;
};

class RegistryLock {
public:
    enum State { Held, Busy, Refused };

    // Takes the lock at `lockPath` for the registry file whose status is `registry`.
    RegistryLock(const std::string& lockPath, const struct stat& registry,
                 const RegistryLockWait& wait);
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // Busy: another writer held it throughout the wait; Refused: no regular file could be opened
    // or locked there.
    State state() const { return m_state; }

    // The mode of the lock file of a registry file of mode `registryMode`.
    static mode_t lockMode(mode_t registryMode);

private:
    State take(const RegistryLockWait& wait);

    Utils::Files::FileDescriptor m_fd;  // closing it releases the lock
    State m_state = Refused;
};

}  // namespace platform
