// The Tiger digests, which no command name reaches. Files are read with pread from a regular
// file opened without blocking: a FIFO or device never stalls an async thread, and a file
// that shrinks meanwhile ends the read instead of faulting a mapping.
#include "drivers/plaintext/PlaintextInterface.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Common/files/FileDescriptor.h"
#include "charset/HashValue.h"
#include "charset/TigerHash.h"
#include "drivers/plaintext/PlaintextLog.h"

namespace {

// Feeds the whole regular file at `path` to the hash; false when it is missing, not a regular
// file or cannot be read.
bool hashRegularFile(const std::string& path, TigerHash& hash)
{
    struct stat info;
    Utils::Files::FileDescriptor fd = Utils::Files::openRegularFile(path, info);
    if (!fd.valid())
        return false;
    std::vector<unsigned char> block(64 * 1024);
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd.get(), block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        hash.update(block.data(), static_cast<unsigned long long>(n));
        offset += n;
    }
}

}  // namespace

std::string PlaintextInterface::hashTiger(binary_buffer data)
{
    TigerHash hash;
    hash.update(data.data(), data.size());
    return TigerHashValue(hash.finalize()).toBase32();
}

std::string PlaintextInterface::hashTigerFile(const std::string& path)
{
    TigerHash hash;
    if (!hashRegularFile(path, hash)) {
        plaintext::logger().errorExt("Can't open file: %s", path.c_str());
        throw PortException("error", "Can't open file: " + path);
    }
    return TigerHashValue(hash.finalize()).toBase32();
}
