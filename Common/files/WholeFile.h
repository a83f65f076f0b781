// Files read and written whole: a file from outside is read only when it is a regular file
// (a FIFO or a device would block or never end) and through pread (a shared mapping dies by
// SIGBUS when the file shrinks under it); a file is written whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Utils {
namespace Files {

enum class ReadResult { Read, Missing, NotRegular, TooLarge, Failed };

// Reads the whole file into `content`. Missing: nothing stands at the path (ENOENT); TooLarge:
// it holds more than `maxBytes` bytes (nothing is kept); Failed: any other error, errno kept.
ReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& content);

// Writes the bytes to a fresh temporary file beside `path` with the given mode and renames it
// over `path`, so that readers see the old file or the complete new one, concurrent writers
// never mix, and a symbolic link standing at `path` is replaced rather than followed. False,
// leaving nothing behind, when any step fails.
bool replaceFileContents(const std::string& path, const void* data, size_t size,
                         mode_t mode = 0644);

// The path with every symbolic link followed and no "." or ".." left (realpath); false, errno
// kept, when some part of it is missing or cannot be looked at.
bool resolvePath(const std::string& path, std::string& resolved);

// Replaces the regular file that `path` names, symbolic links followed: the bytes go to a
// temporary file in the target's own folder, which takes the target's owner, group and mode and
// is renamed over the target, so the links keep pointing at it. False, leaving the file as it
// was and nothing behind, when any step fails (an owner that cannot be kept included).
bool replaceNamedFile(const std::string& path, const void* data, size_t size);

}  // namespace Files
}  // namespace Utils
