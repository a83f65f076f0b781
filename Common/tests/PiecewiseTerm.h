// A term's bytes handed to the reply writer in pieces of a few bytes, as a long reply of a
// command writes them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Common/codec/TermTail.h"

class PiecewiseTerm : public ITermTail {
public:
    // `announced` overrides the size reported, to make a tail that breaks its frame.
    explicit PiecewiseTerm(std::vector<unsigned char> bytes, size_t announced = size_t(-1))
        : m_bytes(std::move(bytes)),
          m_announced(announced == size_t(-1) ? m_bytes.size() : announced)
    {
    }
    size_t size() const override { return m_announced; }
    bool write(const Piece& piece) const override
    {
        for (size_t at = 0; at < m_bytes.size(); at += kPiece)
            if (!piece(m_bytes.data() + at, std::min(kPiece, m_bytes.size() - at)))
                return false;
        return true;
    }

private:
    static constexpr size_t kPiece = 7;
    std::vector<unsigned char> m_bytes;
    size_t m_announced;
};
