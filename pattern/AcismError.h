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

// A compile that would take more memory than it is allowed, or tables larger than the tree
// file's 32-bit indices can address.
class AcismTooLarge : public AcismError {
public:
    explicit AcismTooLarge(std::uint64_t limit) : limit_(limit) {}
    // The tables outgrow the format whatever the limit.
    static AcismTooLarge beyond_format()
    {
        AcismTooLarge e(0);
        e.format_ = true;
        return e;
    }
    std::string what() const override;

private:
    std::uint64_t limit_;
    bool format_ = false;
};

}  // namespace pattern
