#include "nif/wordform/src/dict_file.h"

#include <sys/stat.h>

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

// A read error ends the bytes like the end of the file: what was read is all there is.
size_t dict_file::read_at(uint64_t offset, uint8_t* to, size_t count)
{
    const long long n = m_fd.readAt(to, count, offset);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace wordform
