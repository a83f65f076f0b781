#include "nif/wordform/src/dict_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wordform {

dict_file::~dict_file()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

dict_file::opened dict_file::open(const std::string& path, uint64_t max_bytes)
{
    if (path.find('\0') != std::string::npos)
        return opened::unreadable;
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return opened::unreadable;
    m_size = static_cast<uint64_t>(info.st_size);
    return m_size > max_bytes ? opened::too_large : opened::ok;
}

size_t dict_file::read_at(uint64_t offset, uint8_t* to, size_t count)
{
    for (;;) {
        const ssize_t n = ::pread(m_fd, to, count, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

}  // namespace wordform
