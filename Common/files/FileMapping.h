// Files opened for mapping into memory, and the one-call mapping of a whole stored file.
#pragma once

#include <memory>
#include <string>

#include "Common/files/FileMappingHandle.h"
#include "Common/files/MappedRegion.h"

namespace Utils {
namespace Files {

class FileMapping {
public:
    // 1 read-only; 2 and 3 read-write; any other value is no valid mode.
    enum Access { ReadOnly = 1, ReadWrite = 2, ReadWriteAll = 3 };

    FileMapping() = default;
    FileMapping(const std::string& path, unsigned int access);
    FileMapping(const std::string& path, unsigned int size, unsigned int access);
    // Copies share the opened file.

    // Opens an existing file; false when it cannot be opened or the mode is not valid.
    bool open(const std::string& path, unsigned int access);
    // With a size other than 0 the file is first created or truncated to `size` zero bytes.
    bool open(const std::string& path, unsigned int size, unsigned int access);
    // A scratch file of `size` zero bytes that has no name in any folder: nothing is left
    // behind once the last region made from it is gone.
    bool openInPagefile(unsigned int size, unsigned int access);

    // Maps `size` bytes from `offset` (size 0: to the end of the file); an empty region on any
    // failure. The region keeps the file open.
    MappedRegion region(unsigned long long size, unsigned long long offset, unsigned int access);

    void deleteOnClose(bool value);
    bool isOpened() const { return static_cast<bool>(m_handle); }
    // Releases this object's hold; regions made from it keep the file open.
    void close() { m_handle.reset(); }

    const std::shared_ptr<FileMappingHandleWrapper>& handle() const { return m_handle; }

private:
    std::shared_ptr<FileMappingHandleWrapper> m_handle;
    bool m_deleteOnClose = false;
};

// Maps an existing file read-only or read-write without ever resizing it; an empty region when
// the file cannot be opened or the window does not lie within it.
MappedRegion regionFromFile(const std::string& path, bool deleteOnClose = false,
                            unsigned long long size = 0, unsigned long long offset = 0,
                            unsigned int access = FileMapping::ReadOnly);

}  // namespace Files
}  // namespace Utils
