// File access of the file commands: stored files are read with pread from regular files only,
// never through a mapping (a file that another process cuts short would end the node by
// SIGBUS), and written files appear whole or not at all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Common/files/FileReader.h"

namespace envelope {

// The bytes of a regular file, read as Common/files/FileReader.h reads them (readWholeFile's
// `limit` and `enough`). Failed for a missing file and for anything but a regular file: a FIFO
// or a device would block or never end, and the command runs on one of the runtime's few async
// threads.
Utils::Files::ReadResult readRegularFile(
    const std::string& path, size_t limit, Utils::Files::FileBytes& out,
    const std::function<bool(const Utils::Files::FileBytes&, size_t from)>& enough = {});

// Feeds a regular file to `consume` piece by piece; false when it cannot be opened or read.
bool readRegularFileInChunks(const std::string& path,
                             const std::function<void(const char*, size_t)>& consume);

// Whether the bytes read so far hold a header's end (an empty line), looking only at what the
// piece starting at `from` adds: the reading of a header file can stop there.
bool holdsHeaderEnd(const Utils::Files::FileBytes& bytes, size_t from);

// Writes the bytes to a fresh temporary file beside `path` and renames it over `path`, so that
// readers see the old file or the complete new one, concurrent writers never mix, and a
// symbolic link standing at `path` is replaced rather than followed. False, leaving nothing
// behind, when any step fails.
bool replaceFileContents(const std::string& path, const void* data, size_t size);

}  // namespace envelope
