#pragma once
// An owned stdio file that closes itself; close() reports whether the close succeeded.
#include <cstdio>
#include <memory>

namespace pattern {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class file_handle {
public:
    file_handle(const char* path, const char* mode) : f_(std::fopen(path, mode)) {}
    explicit operator bool() const { return f_ != nullptr; }
    std::FILE* get() const { return f_.get(); }
    bool close() { return std::fclose(f_.release()) == 0; }

private:
    std::unique_ptr<std::FILE, file_closer> f_;
};

}  // namespace pattern
