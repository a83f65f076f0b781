#include "drivers/envelope/RegularFile.h"

#include <sys/stat.h>

#include <algorithm>

namespace envelope {

namespace {

// Whether the bytes, within the first `limit`, hold an empty line, looking only at what the
// piece starting at `from` adds (a blank line may straddle two pieces).
bool holdsHeaderEnd(const std::string& bytes, size_t from, size_t limit)
{
    const char* begin = bytes.data() + (from >= 3 ? from - 3 : 0);
    const char* end = bytes.data() + std::min(bytes.size(), limit);
    if (begin >= end)
        return false;
    static const char kCrlf[] = "\r\n\r\n";
    static const char kLf[] = "\n\n";
    return std::search(begin, end, kCrlf, kCrlf + 4) != end ||
           std::search(begin, end, kLf, kLf + 2) != end;
}

}  // namespace

bool readRegularFileInChunks(const std::string& path,
                             const std::function<bool(const char*, size_t)>& consume, size_t chunk)
{
    struct stat info;
    Utils::Files::FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    return fd.valid() && Utils::Files::readInChunks(fd.get(), chunk, consume);
}

bool readHeaderFile(const std::string& path, size_t limit, std::string& out, size_t chunk)
{
    out.clear();
    bool tooLarge = false;
    const bool read = readRegularFileInChunks(
        path,
        [&](const char* data, size_t size) {
            const size_t from = out.size();
            out.append(data, size);
            if (holdsHeaderEnd(out, from, limit)) {
                out.resize(std::min(out.size(), limit));
                return false;
            }
            tooLarge = out.size() > limit;
            return !tooLarge;
        },
        chunk);
    return read && !tooLarge;
}

}  // namespace envelope
