// The connect-notify event: a datagram socket bound at a path. Whoever may write to the path
// (mode 0600: this user) signals it with any datagram; datagrams that wait together are one
// signal, taken by one wait.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

#include "ports/connmon/platform/Event.h"

namespace platform {

class NotifySocket : public Waitable {
public:
    // Binds a new socket at `path`, replacing a socket file left there; nullptr when anything
    // else stands there (it stays) or the socket cannot be made, with the errno in `error`.
    static std::unique_ptr<NotifySocket> create(const std::string& path, int& error);
    // Removes the socket file, when it is still this socket's.
    ~NotifySocket() override;

    int descriptor() const override { return m_fd.get(); }
    bool takeSignal() override;

    // Sends one datagram to the socket bound at `path`; the errno, or 0.
    static int signal(const std::string& path);

private:
    NotifySocket(Utils::Files::FileDescriptor fd, std::string path, dev_t device, ino_t inode);

    Utils::Files::FileDescriptor m_fd;
    std::string m_path;
    dev_t m_device;
    ino_t m_inode;
};

}  // namespace platform
