#include "Common/files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Common/files/FileDescriptor.h"

namespace Utils {
namespace Files {

ReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& content)
{
    content.clear();
    struct stat info;
    FileDescriptor fd = openRegularFile(path, info);
    if (!fd.valid()) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        return errno == EINVAL || errno == EISDIR ? ReadResult::NotRegular : ReadResult::Failed;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        return ReadResult::TooLarge;
    // The file may grow while it is read: read to its end, but never past the limit.
    content.resize(static_cast<size_t>(info.st_size));
    size_t have = 0;
    for (;;) {
        if (have == content.size()) {
            if (have > maxBytes)
                break;
            content.resize(std::min(maxBytes + 1, have + 4096));
        }
        const size_t wanted = content.size() - have;
        const long long n = readAt(fd.get(), &content[have], wanted, have);
        if (n < 0) {
            content.clear();
            return ReadResult::Failed;
        }
        have += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < wanted)
            break;  // the end of the file
    }
    content.resize(have);
    if (have > maxBytes) {
        content.clear();
        return ReadResult::TooLarge;
    }
    return ReadResult::Read;
}

bool replaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode)
{
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    bool written = ::fchmod(fd.get(), mode) == 0 && fd.writeAll(data, size);
    written = fd.close() && written;
    if (written && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

}  // namespace Files
}  // namespace Utils
