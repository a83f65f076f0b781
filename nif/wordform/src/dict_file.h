// A dictionary file read with pread: opened read-only and without blocking, and read only when
// it is a regular file with bytes in it (a FIFO, folder or device is refused at once). Never
// mapped: a mapped file that shrinks kills the process with SIGBUS.
#pragma once

#include "nif/wordform/src/dict_load.h"

#include "Common/files/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace wordform {

class dict_file : public byte_source {
public:
    enum class opened { ok, unreadable, too_large };

    // unreadable: missing, not a regular file, empty, or a path with a zero byte in it.
    opened open(const std::string& path, uint64_t max_bytes);
    uint64_t size() const { return m_size; }
    size_t read_at(uint64_t offset, uint8_t* to, size_t count) override;

private:
    Utils::Files::FileDescriptor m_fd;
    uint64_t m_size = 0;
};

}  // namespace wordform
