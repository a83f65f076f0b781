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

namespace {

// Writes the bytes to a fresh temporary file beside `target` with the given mode (and the
// owner and group of `owner`, when given) and renames it over `target`.
bool writeBesideAndRename(const std::string& target, const void* data, size_t size, mode_t mode,
                          const struct stat* owner)
{
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    // The owner first: a change of owner clears the set-id bits that the mode then sets.
    bool written = (!owner || ::fchown(fd.get(), owner->st_uid, owner->st_gid) == 0) &&
                   ::fchmod(fd.get(), mode) == 0 && fd.writeAll(data, size);
    written = fd.close() && written;
    if (written && ::rename(name.data(), target.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

}  // namespace

bool replaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode)
{
    return writeBesideAndRename(path, data, size, mode, nullptr);
}

bool resolvePath(const std::string& path, std::string& resolved)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    resolved = real;
    std::free(real);
    return true;
}

bool replaceNamedFile(const std::string& path, const void* data, size_t size)
{
    std::string target;
    if (!resolvePath(path, target))
        return false;
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return writeBesideAndRename(target, data, size, info.st_mode & 07777, &info);
}

}  // namespace Files
}  // namespace Utils
