// Reading files that another process may change meanwhile. A shared mapping of such a file
// dies by SIGBUS when the file shrinks under it, so files are read with pread, piece by piece,
// until a read returns no bytes: end of file as the reads see it, not the size fstat reported
// before (procfs files report 0 and still have bytes; a file cut short just ends earlier).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Utils {
namespace Files {

// An owned, unzeroed byte block that grows while a file is read into it.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

    // Room for at least `capacity` bytes, the bytes held kept; false when memory ran out.
    bool reserve(size_t capacity);
    // The first `size` bytes of the block are in use (at most the capacity).
    void setSize(size_t size) { m_size = size <= m_capacity ? size : m_capacity; }
    void release();

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

enum class ReadResult { Complete, TooLarge, Failed };

// Pieces read at once: large enough that the system calls cost nothing next to the work on
// the bytes, small enough to stay in cache.
constexpr size_t kReadChunkBytes = size_t(256) << 10;

// Feeds the file from its first byte to its end to `consume`, in pieces of at most `chunk`
// bytes read into one buffer that serves every piece. False on a read error or when memory
// runs out; `consume` returning false ends the reading early (a success).
bool readInChunks(int fd, size_t chunk, const std::function<bool(const char*, size_t)>& consume);

// Reads the file from its first byte into `out`, which is emptied first and keeps its block.
// `sizeHint` (the size fstat gave) only sizes the first block. TooLarge when the file holds
// more than `limit` bytes (out then holds limit + 1 of them); Failed on a read error or when
// memory runs out. `enough`, when given, is asked after each piece whether the bytes read so
// far, up to the limit, suffice (`from` is where the new piece begins); true ends the reading
// as Complete with those bytes.
ReadResult readWholeFile(int fd, uint64_t sizeHint, size_t limit, FileBytes& out,
                         const std::function<bool(const FileBytes&, size_t from)>& enough = {},
                         size_t chunk = kReadChunkBytes);

}  // namespace Files
}  // namespace Utils
