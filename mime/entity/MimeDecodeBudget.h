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
    // `limits` names the settings that set the budget, for the warning logged when it is spent.
    explicit DecodeBudget(size_t bytes, const char* limits = "max_inflated")
        : m_left(bytes), m_limits(limits)
    {
    }

    size_t left() const { return m_left; }
    bool spent() const { return m_left == 0; }
    const char* limits() const { return m_limits; }
    // Lowers what is left to at most `most` (a reader that shares one budget among several
    // loads and may take less before each).
    void cap(size_t most) { m_left = std::min(m_left, most); }
    // Counts `bytes` against the budget (never below zero); true when this spent the rest.
    bool spend(size_t bytes)
    {
        const bool had = m_left != 0;
        m_left -= std::min(bytes, m_left);
        return had && m_left == 0;
    }

private:
    size_t m_left;
    const char* m_limits;
};

}  // namespace mime
