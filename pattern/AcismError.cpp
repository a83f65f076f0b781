/*
 * Gives each matcher error class its what() text; only the version, open and too-large errors add
 * the value they were constructed with.
 */
#include "pattern/AcismError.h"

namespace pattern {

std::string AcismFileIO::what() const { return "File i/o error"; }

std::string AcismInvalid::what() const { return "Invalid AC tree file format"; }

std::string AcismVersion::what() const
{
    return "Invalid AC tree file version, expected version=" + std::to_string(expected_);
}

std::string AcismFileOpen::what() const { return "Error open file " + path_; }

std::string AcismTooLarge::what() const
{
    // format_ is set only by beyond_format(), which stores a limit of 0, so this message leaves
    // the limit out.
    if (format_)
        return "Compiled tree too large for the tree file format";
    return "Compiled tree needs more than " + std::to_string(limit_) + " bytes (max_compile_bytes)";
}

}  // namespace pattern
