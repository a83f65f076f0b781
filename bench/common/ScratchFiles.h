#pragma once
// Files the benchmarks make at run time: a scratch folder and whole-file reads and writes.

#include <string>

namespace bench_common {

// A fresh folder under TMPDIR, named after `prefix`, removed with everything in it when this goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace bench_common
