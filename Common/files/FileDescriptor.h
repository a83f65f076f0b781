// The one owner of an open file descriptor: closed when the owner goes, unless released.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/uio.h>

namespace Utils {
namespace Files {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    // Closes the descriptor now (when it holds one) and takes `fd` instead.
    void reset(int fd = -1);
    // Closes now and tells whether the close succeeded: a delayed write error shows here.
    bool close();

    bool writeAll(const void* data, size_t size) const;
    // See Files::readAt.
    long long readAt(void* data, size_t size, unsigned long long offset) const;

private:
    int m_fd = -1;
};

// Writes all `size` bytes to `fd`, retrying after signals and partial writes.
bool writeAll(int fd, const void* data, size_t size);
// The same for the buffers of `count` iovecs, gathered by writev; the iovecs are used up.
bool writeAll(int fd, struct iovec* parts, int count);

// Reads up to `size` bytes from `offset` with pread (the file position is left alone), retrying
// after signals and partial reads: the bytes read, fewer only at the end of the file, or -1 on
// a read error (errno tells which).
long long readAt(int fd, void* data, size_t size, unsigned long long offset);

// Pieces read at once by readInChunks: large enough that the system calls cost nothing next to
// the work on the bytes, small enough to stay in cache.
constexpr size_t kReadChunkBytes = size_t(256) << 10;

// Feeds the file to `consume` from its first byte to its end as the reads see it, in pieces of
// at most `chunk` bytes read with pread into one buffer that serves every piece. The size fstat
// gave plays no part: procfs files report 0 and still have bytes, and a file that another
// process cuts short meanwhile just ends earlier (where a shared mapping of it would end the
// process by SIGBUS). False on a read error or when the buffer cannot be had; `consume`
// returning false ends the reading early, a success.
bool readInChunks(int fd, size_t chunk, const std::function<bool(const char*, size_t)>& consume);

// Opens `path` read-only without blocking (a FIFO without a writer would hold the calling
// thread for good) and keeps it only when it is a regular file; `info` receives its status.
// An invalid descriptor otherwise, with errno telling why (EISDIR for a directory, EINVAL for a
// file of another kind).
FileDescriptor openRegularFile(const std::string& path, struct stat& info);

}  // namespace Files
}  // namespace Utils
