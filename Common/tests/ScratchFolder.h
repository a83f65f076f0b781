// A fresh folder under the temporary folder for one test, removed with everything in it when
// the object goes; small helpers to write and read its files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "scratch")
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (!::mkdtemp(&pattern[0]))
            throw std::runtime_error("no scratch folder");
        m_dir = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string file = path(name);
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The number of entries in the folder.
    size_t entries() const
    {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(m_dir);
             it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

private:
    std::string m_dir;
};
