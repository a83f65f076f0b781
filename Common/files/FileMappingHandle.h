// One file opened for mapping, shared by the FileMapping that opened it and by every mapped
// block made from it: the file stays open while any of them holds it.
#pragma once

#include <string>

#include <boost/interprocess/file_mapping.hpp>

namespace Utils {
namespace Files {

class FileMappingHandleWrapper {
public:
    FileMappingHandleWrapper(const std::string& path, bool deleteOnClose,
                             boost::interprocess::file_mapping&& file);
    // Removes the file first when asked to, then closes it.
    ~FileMappingHandleWrapper();

    FileMappingHandleWrapper(const FileMappingHandleWrapper&) = delete;
    FileMappingHandleWrapper& operator=(const FileMappingHandleWrapper&) = delete;

    void deleteOnClose(bool value) { m_deleteOnClose = value; }
    const std::string& path() const { return m_path; }
    boost::interprocess::file_mapping& file() { return m_file; }

private:
    std::string m_path;
    bool m_deleteOnClose;
    boost::interprocess::file_mapping m_file;
};

}  // namespace Files
}  // namespace Utils
