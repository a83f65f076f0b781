#include "Common/port/erl_comm.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/uio.h>
#include <unistd.h>

#include "Common/files/FileDescriptor.h"

namespace erl_comm {

namespace {

// The first chunk of a frame's term; each later chunk doubles what has arrived so far.
const size_t kFirstChunk = 64 * 1024;

// The bytes read before the input ended or failed, `length` when all arrived.
size_t read_upto(int fd, unsigned char* buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(fd, buffer + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

int read_exact(int fd, unsigned char* buffer, size_t length)
{
    return read_upto(fd, buffer, length) == length ? static_cast<int>(length) : 0;
}

int write_exact(int fd, const unsigned char* buffer, size_t length)
{
    return Utils::Files::writeAll(fd, buffer, length) ? static_cast<int>(length) : 0;
}

int read_len(int fd)
{
    unsigned char bytes[4];
    if (read_exact(fd, bytes, 4) != 4)
        return -1;
    uint32_t value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                     (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    return static_cast<int32_t>(value);
}

int read_cmd(int fd, std::vector<unsigned char>& term, int length)
{
    unsigned char version;
    if (length <= 0 || read_exact(fd, &version, 1) != 1)
        return -1;
    const size_t want = static_cast<size_t>(length) - 1;
    term.clear();
    while (term.size() < want) {
        size_t chunk = std::max(kFirstChunk, term.size());
        size_t have = term.size();
        size_t next = std::min(want, have + chunk);
        term.resize(next);
        size_t got = read_upto(fd, term.data() + have, next - have);
        if (got < next - have) {
            term.resize(have + got);
            break;
        }
    }
    return static_cast<int>(term.size());
}

namespace {

// The length and, when there is one, the version byte in front of `body`; `following` bytes
// that the caller writes next belong to the same frame.
bool write_framed(int fd, bool addVersion, const unsigned char* body, size_t length,
                  size_t following = 0)
{
    const size_t frame = length + (addVersion ? 1 : 0) + following;
    if (frame < following || frame > UINT32_MAX)
        return false;
    unsigned char head[5] = {
        static_cast<unsigned char>(frame >> 24), static_cast<unsigned char>(frame >> 16),
        static_cast<unsigned char>(frame >> 8), static_cast<unsigned char>(frame), kVersionByte};
    struct iovec parts[2] = {{head, addVersion ? sizeof head : sizeof head - 1},
                             {const_cast<unsigned char*>(body), length}};
    return Utils::Files::writeAll(fd, parts, 2);
}

}  // namespace

bool write_cmd(int fd, const unsigned char* term, size_t length)
{
    return write_framed(fd, true, term, length);
}

bool write_frame(int fd, const unsigned char* frame, size_t length)
{
    return write_framed(fd, false, frame, length);
}

bool write_frame(int fd, const unsigned char* frame, size_t length, const ITermTail& tail)
{
    const size_t tailLength = tail.size();
    if (!write_framed(fd, false, frame, length, tailLength))
        return false;
    size_t written = 0;
    const bool whole = tail.write([fd, &written](const unsigned char* bytes, size_t n) {
        written += n;
        return Utils::Files::writeAll(fd, bytes, n);
    });
    // A tail that gave fewer or more bytes than it announced has broken the frame.
    return whole && written == tailLength;
}

}  // namespace erl_comm
