#include "Common/files/FileReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace Utils {
namespace Files {

namespace {

// One pread, retried after signals. A short count is no end of file (procfs hands out a page
// at a time); only 0 is.
ssize_t readSome(int fd, char* out, size_t room, uint64_t offset)
{
    for (;;) {
        ssize_t n = ::pread(fd, out, room, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

}  // namespace

FileBytes::~FileBytes() { release(); }

FileBytes::FileBytes(FileBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
{
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        release();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    return *this;
}

bool FileBytes::reserve(size_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    // realloc moves a large block by remapping its pages, not by copying them.
    char* grown = static_cast<char*>(std::realloc(m_data, capacity));
    if (grown == nullptr)
        return false;
    m_data = grown;
    m_capacity = capacity;
    return true;
}

void FileBytes::release()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

bool readInChunks(int fd, size_t chunk, const std::function<bool(const char*, size_t)>& consume)
{
    FileBytes buffer;
    if (chunk == 0 || !buffer.reserve(chunk))
        return false;
    uint64_t offset = 0;
    for (;;) {
        ssize_t n = readSome(fd, buffer.data(), chunk, offset);
        if (n < 0)
            return false;
        if (n == 0 || !consume(buffer.data(), static_cast<size_t>(n)))
            return true;
        offset += static_cast<uint64_t>(n);
    }
}

ReadResult readWholeFile(int fd, uint64_t sizeHint, size_t limit, FileBytes& out,
                         const std::function<bool(const FileBytes&, size_t from)>& enough,
                         size_t chunk)
{
    out.setSize(0);
    if (chunk == 0)
        return ReadResult::Failed;
    // One byte beyond the limit tells a file that is too large; one beyond the size hint lets
    // the read that finds the end need no larger block.
    const size_t ceiling = limit < SIZE_MAX ? limit + 1 : limit;
    size_t first = chunk;
    if (!enough && sizeHint < ceiling)
        first = std::max(first, static_cast<size_t>(sizeHint) + 1);
    if (!out.reserve(std::min(first, ceiling)))
        return ReadResult::Failed;
    size_t size = 0;
    for (;;) {
        if (size == out.capacity()) {
            if (size >= ceiling)
                return ReadResult::TooLarge;
            size_t grown = out.capacity() <= ceiling / 2 ? out.capacity() * 2 : ceiling;
            if (!out.reserve(grown))
                return ReadResult::Failed;
        }
        const size_t room = std::min(out.capacity() - size, chunk);
        ssize_t n = readSome(fd, out.data() + size, room, size);
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0)
            return ReadResult::Complete;
        const size_t from = size;
        size += static_cast<size_t>(n);
        // What lies within the limit may already suffice, even when the piece ran past it.
        out.setSize(std::min(size, limit));
        if (enough && enough(out, from))
            return ReadResult::Complete;
        out.setSize(size);
        if (size > limit)
            return ReadResult::TooLarge;
    }
}

}  // namespace Files
}  // namespace Utils
