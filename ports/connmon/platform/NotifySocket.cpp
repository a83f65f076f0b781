/*
 * Makes the connect-notify socket. create() binds a nonblocking datagram socket at a path,
 * restricts it to mode 0600 and records its device and inode. A wait sees the socket readable
 * while datagrams are queued, and takeSignal() drains them as one signal. signal() sends one byte
 * from a fresh unbound socket. The destructor unlinks the path only while it still names the
 * recorded inode, so a socket bound there later by another instance stays.
 */
#include "ports/connmon/platform/NotifySocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/connmon/platform/UnixAddress.h"

namespace platform {
namespace {

// Datagrams taken by one wait at most: a flood cannot hold the waiting thread; what is left
// is the next signal.
const int kDrainPerSignal = 4096;

}  // namespace

NotifySocket::NotifySocket(Utils::Files::FileDescriptor fd, std::string path, dev_t device,
                           ino_t inode)
    : m_fd(std::move(fd)), m_path(std::move(path)), m_device(device), m_inode(inode)
{
}

std::unique_ptr<NotifySocket> NotifySocket::create(const std::string& path, int& error)
{
    error = 0;
    sockaddr_un address;
    if (!unixAddress(path, address, error))
        return nullptr;
    struct stat existing;
    // lstat does not follow a symbolic link: only a socket file itself is replaced, while a link
    // or a regular file gives EEXIST.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = EEXIST;
            return nullptr;
        }
        ::unlink(path.c_str());
    }
    Utils::Files::FileDescriptor fd(
        ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    struct stat bound;
    // The device and inode are read after bind and chmod, so they are those of the file this
    // socket made.
    if (!fd.valid() ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &bound) != 0) {
        error = errno;
        return nullptr;
    }
    return std::unique_ptr<NotifySocket>(
        new NotifySocket(std::move(fd), path, bound.st_dev, bound.st_ino));
}

NotifySocket::~NotifySocket()
{
    struct stat current;
    if (::lstat(m_path.c_str(), &current) == 0 && current.st_dev == m_device &&
        current.st_ino == m_inode)
        ::unlink(m_path.c_str());
}

bool NotifySocket::takeSignal()
{
    char byte;
    int taken = 0;
    // recv fails with EAGAIN once the queue is empty. At most kDrainPerSignal datagrams are taken
    // per call.
    while (taken < kDrainPerSignal && ::recv(m_fd.get(), &byte, 1, MSG_DONTWAIT) >= 0)
        ++taken;
    return taken > 0;
}

int NotifySocket::signal(const std::string& path)
{
    sockaddr_un address;
    int error = 0;
    if (!unixAddress(path, address, error))
        return error;
    Utils::Files::FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    char byte = 1;
    if (!fd.valid() || ::sendto(fd.get(), &byte, 1, MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        return errno;
    return 0;
}

}  // namespace platform
