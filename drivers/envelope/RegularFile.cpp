#include "drivers/envelope/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Common/files/FileDescriptor.h"
#include "Common/files/FileMapping.h"

namespace envelope {

using Utils::Files::FileDescriptor;

Utils::Files::MappedRegion mapRegularFile(const std::string& path)
{
    struct stat info;
    FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    if (!fd.valid())
        return Utils::Files::MappedRegion();
    // Mapping through the descriptor's own name maps exactly the file checked above, even when
    // the path is replaced in between.
    return Utils::Files::regionFromFile("/proc/self/fd/" + std::to_string(fd.get()));
}

bool replaceFileContents(const std::string& path, const void* data, size_t size)
{
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    bool written = ::fchmod(fd.get(), 0644) == 0 && fd.writeAll(data, size);
    written = fd.close() && written;
    if (written && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

}  // namespace envelope
