// File access of the file commands: stored files are read through read-only mappings of
// regular files only, and written files appear whole or not at all.
#pragma once

#include <cstddef>
#include <string>

#include "Common/files/MappedRegion.h"

namespace envelope {

// The whole file mapped read-only (a valid region of no bytes for an empty file). An invalid
// region for a missing file and for anything but a regular file: a FIFO or a device would
// block or never end, and the command runs on one of the runtime's few async threads.
Utils::Files::MappedRegion mapRegularFile(const std::string& path);

// Writes the bytes to a fresh temporary file beside `path` and renames it over `path`, so that
// readers see the old file or the complete new one, concurrent writers never mix, and a
// symbolic link standing at `path` is replaced rather than followed. False, leaving nothing
// behind, when any step fails.
bool replaceFileContents(const std::string& path, const void* data, size_t size);

}  // namespace envelope
