#pragma once
// The memory one compile may take: its working arrays and the tables it builds are charged
// before they are allocated, and a charge past the limit stops the compile.
#include <cstdint>

#include "pattern/AcismError.h"

namespace pattern {

class compile_budget {
public:
    explicit compile_budget(std::uint64_t limit) : limit_(limit) {}

    // Throws AcismTooLarge when `bytes` more would pass the limit.
    void charge(std::uint64_t bytes)
    {
        if (bytes > limit_ - used_)
            throw AcismTooLarge(limit_);
        used_ += bytes;
    }
    void refund(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

}  // namespace pattern
