#include "Common/files/FileMappingHandle.h"

#include <cstdio>
#include <utility>

namespace Utils {
namespace Files {

FileMappingHandleWrapper::FileMappingHandleWrapper(const std::string& path, bool deleteOnClose,
                                                   boost::interprocess::file_mapping&& file)
    : m_path(path), m_deleteOnClose(deleteOnClose), m_file(std::move(file))
{
}

FileMappingHandleWrapper::~FileMappingHandleWrapper()
{
    if (m_deleteOnClose && !m_path.empty())
        std::remove(m_path.c_str());
    // m_file closes the file as the member is destroyed.
}

}  // namespace Files
}  // namespace Utils
