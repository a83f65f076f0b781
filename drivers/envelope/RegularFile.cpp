#include "drivers/envelope/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Common/files/FileDescriptor.h"

namespace envelope {

using Utils::Files::FileBytes;
using Utils::Files::FileDescriptor;
using Utils::Files::ReadResult;

ReadResult readRegularFile(const std::string& path, size_t limit, FileBytes& out,
                           const std::function<bool(const FileBytes&, size_t from)>& enough)
{
    out.setSize(0);
    struct stat info;
    FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    if (!fd.valid())
        return ReadResult::Failed;
    return Utils::Files::readWholeFile(fd.get(), static_cast<uint64_t>(info.st_size), limit, out,
                                       enough);
}

bool readRegularFileInChunks(const std::string& path,
                             const std::function<void(const char*, size_t)>& consume)
{
    struct stat info;
    FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    return fd.valid() &&
           Utils::Files::readInChunks(fd.get(), Utils::Files::kReadChunkBytes,
                                      [&consume](const char* data, size_t size) {
                                          consume(data, size);
                                          return true;
                                      });
}

bool holdsHeaderEnd(const FileBytes& bytes, size_t from)
{
    // A blank line may straddle the pieces: look back as far as one can reach.
    const char* begin = bytes.data() + (from >= 3 ? from - 3 : 0);
    const char* end = bytes.data() + bytes.size();
    static const char kCrlf[] = "\r\n\r\n";
    static const char kLf[] = "\n\n";
    return std::search(begin, end, kCrlf, kCrlf + 4) != end ||
           std::search(begin, end, kLf, kLf + 2) != end;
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
