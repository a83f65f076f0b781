// What decoding one loaded message may cost beyond the size of the message itself, for all of
// its contents together: the output of the compressed coders, and the copies decoded only to
// measure the contents of nested messages. One budget is shared by every entity of the message,
// also by the contents decoded later from windows, so a message of many compressed parts gets
// no more than one content could.
#pragma once

#include <algorithm>
#include <cstddef>

namespace mime {

class DecodeBudget {
public:
    explicit DecodeBudget(size_t bytes) : m_left(bytes) {}

    size_t left() const { return m_left; }
    bool spent() const { return m_left == 0; }
    // Counts `bytes` against the budget (never below zero); true when this spent the rest.
    bool spend(size_t bytes)
    {
        const bool had = m_left != 0;
        m_left -= std::min(bytes, m_left);
        return had && m_left == 0;
    }

private:
    size_t m_left;
};

}  // namespace mime
