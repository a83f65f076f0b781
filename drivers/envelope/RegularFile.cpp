#include "drivers/envelope/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Common/files/FileDescriptor.h"
#include "Common/files/FileMapping.h"
#include "Common/files/WholeFile.h"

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
    return Utils::Files::replaceFileContents(path, data, size, 0644);
}

}  // namespace envelope
