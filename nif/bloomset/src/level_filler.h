// One level's bytes written from a source a piece at a time.
#pragma once

#include "nif/bloomset/src/bloom_dict.h"

#include <cstddef>
#include <cstdint>

namespace bloomset {

// One level's bytes written from a source a piece at a time (a level of a gigabyte is not
// copied in one step).
class level_filler {
public:
    // The piece written between reads of the clock: a few page faults at most.
    static constexpr size_t piece = 64 * 1024;

    void start(size_t size)
    {
        m_size = size;
        m_done = 0;
    }
    // Copies from `from` (the whole source, re-read each step: it may have moved) into `level`
    // while the step has time; true once all is copied.
    template <typename More>
    bool fill(bloomset_dict_bloom_field_t& level, uint8_t const* from, More more)
    {
        while (m_done < m_size) {
            size_t const n = m_size - m_done < piece ? m_size - m_done : piece;
            level.write_bytes(m_done, from + m_done, n);
            m_done += n;
            if (m_done < m_size && !more())
                return false;
        }
        return true;
    }

private:
    size_t m_size = 0;
    size_t m_done = 0;
};

} // namespace bloomset
