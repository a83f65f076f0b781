// The Tiger digests, which no command name reaches. Files are read with pread from a regular
// file opened without blocking: a FIFO or device never stalls an async thread, and a file
// that shrinks meanwhile ends the read instead of faulting a mapping.
#include "drivers/plaintext/PlaintextInterface.h"

#include <sys/stat.h>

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
    return fd.valid() && Utils::Files::readInChunks(fd.get(), Utils::Files::kReadChunkBytes,
                                                    [&hash](const char* data, size_t size) {
                                                        hash.update(data, size);
                                                        return true;
                                                    });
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
