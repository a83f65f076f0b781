/*
 * Opens files for memory mapping through Boost.Interprocess and cuts windows of them into
 * MappedRegion objects. Each open call checks the access value first, then wraps a file_mapping in
 * a shared FileMappingHandleWrapper. region() measures the file at that moment, checks the window
 * against it and maps it. It hands the handle to the region, so the file stays open after the
 * FileMapping goes. Failures come back as false or as an empty region, with exceptions caught
 * here.
 */
#include "Common/files/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "Common/files/FileDescriptor.h"
#include "Common/log/Logger.h"

namespace Utils {
namespace Files {

namespace bip = boost::interprocess;

namespace {

// Boost's read-only mode is 0 on Linux, so an out-of-range Access cannot be told from it
// there: the values are checked here instead.
bool accessMode(unsigned int access, bip::mode_t& mode)
{
    switch (access) {
    case FileMapping::ReadOnly:
        mode = bip::read_only;
        return true;
    case FileMapping::ReadWrite:
    case FileMapping::ReadWriteAll:
        mode = bip::read_write;
        return true;
    default:
        return false;
    }
}

// Creates or truncates the file and makes it `size` zero bytes long.
bool createZeroFile(const std::string& path, unsigned int size)
{
    // O_TRUNC drops the old contents and ftruncate grows the file back to `size`, so every byte
    // reads as zero. The descriptor closes as `fd` leaves scope, since the mapping reopens the
    // file by its path.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd.get() >= 0 && ::ftruncate(fd.get(), size) == 0;
}

bool fileSize(bip::file_mapping& file, uint64_t& size)
{
    struct stat info;
    // The size is asked of the open file at each call, so a file that changed since it was opened
    // is measured as it is now.
    if (::fstat(file.get_mapping_handle().handle, &info) != 0)
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

}  // namespace

FileMapping::FileMapping(const std::string& path, unsigned int access) { open(path, access); }

FileMapping::FileMapping(const std::string& path, unsigned int size, unsigned int access)
{
    open(path, size, access);
}

bool FileMapping::open(const std::string& path, unsigned int access)
{
    bip::mode_t mode;
    if (!accessMode(access, mode))
        return false;
    try {
        bip::file_mapping file(path.c_str(), mode);
        // Replacing m_handle drops this object's hold on any file opened before; m_deleteOnClose
        // set earlier carries over to the new handle.
        m_handle =
            std::make_shared<FileMappingHandleWrapper>(path, m_deleteOnClose, std::move(file));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileMapping::open(const std::string& path, unsigned int size, unsigned int access)
{
    bip::mode_t mode;
    // Checked before the file is created, so an invalid mode never truncates an existing file.
    if (!accessMode(access, mode))
        return false;
    if (size != 0 && !createZeroFile(path, size))
        return false;
    return open(path, access);
}

bool FileMapping::openInPagefile(unsigned int size, unsigned int access)
{
    bip::mode_t mode;
    if (size == 0 || !accessMode(access, mode))
        return false;
    // Anonymous memory with a file descriptor: no name ever appears in a folder, and the
    // mapping opens it through the process's own descriptor table.
    FileDescriptor fd(::memfd_create("gateway-scratch", MFD_CLOEXEC));
    if (fd.get() < 0)
        return false;
    if (::ftruncate(fd.get(), size) != 0)
        return false;
    try {
        // The /proc path opens the memory file again with its own descriptor, so the mapping keeps
        // it alive after `fd` closes; the empty path keeps the handle's destructor from removing
        // anything.
        std::string name = "/proc/self/fd/" + std::to_string(fd.get());
        bip::file_mapping file(name.c_str(), mode);
        m_handle =
            std::make_shared<FileMappingHandleWrapper>(std::string(), false, std::move(file));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

MappedRegion FileMapping::region(unsigned long long size, unsigned long long offset,
                                 unsigned int access)
{
    bip::mode_t mode;
    if (!m_handle || !accessMode(access, mode))
        return MappedRegion();
    try {
        uint64_t length = 0;
        // Example: for a file of 100 bytes at offset 40, size 0 gives 60 bytes and size 70 is
        // refused; offset 101 is refused outright.
        if (!fileSize(m_handle->file(), length) || offset > length)
            return MappedRegion();
        // Bytes past the end of the file would fault when touched: such a window is refused.
        if (size == 0)
            size = length - offset;
        else if (size > length - offset)
            return MappedRegion();
        // Reached when the offset equals the file's length, as for an empty file: zero bytes
        // cannot be mapped, so a valid region of no bytes is returned.
        if (size == 0)
            return MappedRegion(this, offset, access);
        bip::mapped_region mapped(m_handle->file(), mode, static_cast<bip::offset_t>(offset),
                                  static_cast<std::size_t>(size));
        return MappedRegion(this, offset, mapped, access);
    } catch (const std::exception& e) {
        logger().errorExt("mapping of %llu bytes at %llu refused: %s", size, offset, e.what());
    } catch (...) {
        logger().errorExt("mapping of %llu bytes at %llu refused", size, offset);
    }
    return MappedRegion();
}

void FileMapping::deleteOnClose(bool value)
{
    m_deleteOnClose = value;
    if (m_handle)
        m_handle->deleteOnClose(value);
}

MappedRegion regionFromFile(const std::string& path, bool deleteOnClose, unsigned long long size,
                            unsigned long long offset, unsigned int access)
{
    try {
        FileMapping mapping;
        if (!mapping.open(path, access))
            return MappedRegion();
        // Set on the handle before region() runs, so it travels with the region. When no region
        // results, the temporary mapping is the last holder and removes the file as it goes.
        mapping.deleteOnClose(deleteOnClose);
        return mapping.region(size, offset, access);
    } catch (const std::exception& e) {
        logger().errorExt("file not mapped: %s: %s", path.c_str(), e.what());
    } catch (...) {
        logger().errorExt("file not mapped: %s", path.c_str());
    }
    return MappedRegion();
}

}  // namespace Files
}  // namespace Utils
