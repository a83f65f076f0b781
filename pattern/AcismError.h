#pragma once
// Failures of saving and loading compiled matchers. The family stands apart from
// std::exception on purpose: callers catch exactly these and show or send what().
#include <cstdint>
#include <string>

namespace pattern {

class AcismError {
public:
    virtual ~AcismError() = default;
    virtual std::string what() const = 0;
};

class AcismFileIO : public AcismError {
public:
    std::string what() const override;
};

class AcismInvalid : public AcismError {
public:
    std::string what() const override;
};

class AcismVersion : public AcismError {
public:
    explicit AcismVersion(std::uint32_t expected) : expected_(expected) {}
    std::string what() const override;

private:
    std::uint32_t expected_;
};

class AcismFileOpen : public AcismError {
public:
    explicit AcismFileOpen(std::string path) : path_(std::move(path)) {}
    std::string what() const override;

private:
    std::string path_;
};

}  // namespace pattern
