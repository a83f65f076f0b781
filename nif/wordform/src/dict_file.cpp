#include "nif/wordform/src/dict_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wordform {

dict_file::opened dict_file::open(const std::string& path, uint64_t max_bytes)
{
    if (path.find('\0') != std::string::npos)
        return opened::unreadable;
    struct stat info;
    m_fd = Utils::Files::openRegularFile(path, info);
    if (!m_fd.valid() || info.st_size <= 0)
        return opened::unreadable;
    m_size = static_cast<uint64_t>(info.st_size);
    return m_size > max_bytes ? opened::too_large : opened::ok;
}

size_t dict_file::read_at(uint64_t offset, uint8_t* to, size_t count)
{
    for (;;) {
        const ssize_t n = ::pread(m_fd.get(), to, count, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

}  // namespace wordform
