#include "ports/connmon/platform/RegistryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Gives the lock file the registry's owner, group and lock mode where they differ (a file made
// by an earlier program, or just now with its maker's); true when it has them. Only a file with
// no other name is changed: a second link could make it any file of the system. What cannot be
// changed stays; the lock is taken all the same.
bool adopt(int fd, const struct stat& lock, const struct stat& registry)
{
    if (lock.st_nlink != 1)
        return false;
    // The owner first: a change of owner clears set-id bits that the mode then sets. Only root
    // gives a file away; anyone else may still hand it to a group of theirs.
    bool owned = (lock.st_uid == registry.st_uid && lock.st_gid == registry.st_gid) ||
                 ::fchown(fd, registry.st_uid, registry.st_gid) == 0;
    bool grouped = owned || ::fchown(fd, static_cast<uid_t>(-1), registry.st_gid) == 0;
    const mode_t mode = RegistryLock::lockMode(registry.st_mode);
    bool moded = (lock.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
    return owned && grouped && moded;
}

}  // namespace

RegistryLock::RegistryLock(const std::string& lockPath, const struct stat& registry,
                           const RegistryLockWait& wait)
{
    // Without blocking and without following a link: a FIFO would hold the open for good, and a
    // link would take the lock, its owner and its mode somewhere else.
    m_fd.reset(::open(lockPath.c_str(),
                      O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0400));
    struct stat info;
    if (!m_fd.valid() || ::fstat(m_fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        m_fd.reset();
        return;
    }
    adopt(m_fd.get(), info, registry);
    m_state = take(wait);
}

mode_t RegistryLock::lockMode(mode_t registryMode) { return (registryMode & 0222) << 1; }

RegistryLock::State RegistryLock::take(const RegistryLockWait& wait)
{
    const uint64_t start = nowOf(wait.clock);
    for (;;) {
        if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
            return Held;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Refused;
        if (nowOf(wait.clock) - start >= wait.limitMs)
            return Busy;
        if (!wait.giveUp)
            sleepMs(RegistryLockWait::kRetryMs);
        else if (wait.giveUp->wait(RegistryLockWait::kRetryMs) == 0)
            return Busy;
    }
}

}  // namespace platform
