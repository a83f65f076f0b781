// One level's bytes copied a piece at a time (a level of a gigabyte is not copied in one step):
// into a level being loaded or copied, or out of a level into a binary.
#pragma once

#include "nif/bloomset/src/bloom_dict.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bloomset {

class level_filler {
public:
    // The piece written between reads of the clock: a few page faults at most.
    static constexpr size_t piece = 64 * 1024;

    void start(size_t size)
    {
        m_size = size;
        m_done = 0;
    }
    // A new level of `size` bytes with a stored level's counts, to be filled next.
    std::unique_ptr<bloomset_dict_bloom_field_t> start_level(size_t weight, size_t size,
                                                             int hash_count, uint64_t elem_count)
    {
        auto level =
            bloomset_dict_bloom_field_t::make(static_cast<int>(weight), static_cast<int>(size));
        level->set_hash_count(hash_count);
        level->set_elem_count(elem_count);
        start(size);
        return level;
    }
    // Calls write(offset, count) for the pieces still to copy while the step has time; true
    // once all is copied.
    template <typename Write, typename More>
    bool copy(Write write, More more)
    {
        while (m_done < m_size) {
            size_t const n = m_size - m_done < piece ? m_size - m_done : piece;
            write(m_done, n);
            m_done += n;
            if (m_done < m_size && !more())
                return false;
        }
        return true;
    }
    // Copies from `from` (the whole source, re-read each step: it may have moved) into `level`.
    template <typename More>
    bool fill(bloomset_dict_bloom_field_t& level, uint8_t const* from, More more)
    {
        return copy([&](size_t offset, size_t n) { level.write_bytes(offset, from + offset, n); },
                    more);
    }

private:
    size_t m_size = 0;
    size_t m_done = 0;
};

}  // namespace bloomset
