// How the file commands read stored files: with pread from regular files only, never through a
// mapping (a file that another process cuts short would end the node by SIGBUS). Files they
// write appear whole or not at all (Utils::Files::replaceFileContents).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Common/files/FileDescriptor.h"

namespace envelope {

// Feeds a regular file to `consume` piece by piece (Utils::Files::readInChunks). False when it
// is missing, is no regular file (a FIFO or a device would block or never end, and the command
// runs on one of the runtime's few async threads) or cannot be read.
bool readRegularFileInChunks(const std::string& path,
                             const std::function<bool(const char*, size_t)>& consume,
                             size_t chunk = Utils::Files::kReadChunkBytes);

// The first bytes of a regular file, up to the piece that completes the header's empty line,
// at most `limit` of them: what a header parse of the whole file looks at. False when the file
// cannot be read, or when it holds more than `limit` bytes without an empty line among them.
bool readHeaderFile(const std::string& path, size_t limit, std::string& out,
                    size_t chunk = Utils::Files::kReadChunkBytes);

}  // namespace envelope
