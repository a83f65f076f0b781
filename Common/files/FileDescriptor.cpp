/*
 * Wraps a POSIX file descriptor that closes what it holds when it is reset or reassigned, and adds
 * loops that finish jobs a single system call may leave partial. writeAll retries writev until
 * every buffer has gone out, readAt retries pread until the size is met or the file ends, and
 * readInChunks feeds a file through one buffer from offset 0. openRegularFile opens for reading
 * and refuses anything that is not a regular file.
 */
#include "Common/files/FileDescriptor.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace Utils {
namespace Files {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // The descriptor held before is closed by reset() before the other's is taken over.
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool FileDescriptor::close()
{
    // Released first, so the descriptor is dropped even when close fails; false means nothing was
    // held or close failed.
    int fd = release();
    return fd >= 0 && ::close(fd) == 0;
}

bool FileDescriptor::writeAll(const void* data, size_t size) const
{
    return Files::writeAll(m_fd, data, size);
}

bool writeAll(int fd, const void* data, size_t size)
{
    struct iovec part = {const_cast<void*>(data), size};
    return writeAll(fd, &part, 1);
}

bool writeAll(int fd, struct iovec* next, int count)
{
    if (count < 0) {  // refused as writev refuses it, before the loop passes it on
        errno = EINVAL;
        return false;
    }
    size_t done = 0;
    for (;;) {
        // Buffers written whole (and empty ones) are passed over; a partial one continues.
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count == 0)
            return true;
        next->iov_base = static_cast<unsigned char*>(next->iov_base) + done;
        next->iov_len -= done;
        ssize_t n = ::writev(fd, next, count);
        if (n < 0 && errno == EINTR) {
            // The adjustment is already applied to `next`, so an interrupted call retries from the
            // same place.
            done = 0;
            continue;
        }
        // A write of 0 bytes counts as failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        done = static_cast<size_t>(n);
    }
}

long long FileDescriptor::readAt(void* data, size_t size, unsigned long long offset) const
{
    return Files::readAt(m_fd, data, size, offset);
}

long long readAt(int fd, void* data, size_t size, unsigned long long offset)
{
    char* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // An error discards the bytes already read, reporting -1.
        if (n < 0)
            return -1;
        // End of file: the count read so far is returned, shorter than `size`.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long long>(got);
}

bool readInChunks(int fd, size_t chunk, const std::function<bool(const char*, size_t)>& consume)
{
    if (chunk == 0)
        return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk]);
    if (!buffer)
        return false;
    for (unsigned long long offset = 0;;) {
        const long long n = readAt(fd, buffer.get(), chunk, offset);
        if (n < 0)
            return false;
        // consume returning false ends the read early and still counts as success; only a failed
        // read gives false.
        if (n == 0 || !consume(buffer.get(), static_cast<size_t>(n)))
            return true;
        offset += static_cast<unsigned long long>(n);
    }
}

FileDescriptor openRegularFile(const std::string& path, struct stat& info)
{
    // O_NONBLOCK keeps the open from waiting on something like a FIFO before the type check
    // rejects it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return fd;
    if (::fstat(fd.get(), &info) != 0)
        return FileDescriptor();
    if (!S_ISREG(info.st_mode)) {
        // Set for the caller, because a descriptor returned empty carries no other reason.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return FileDescriptor();
    }
    return fd;
}

}  // namespace Files
}  // namespace Utils
