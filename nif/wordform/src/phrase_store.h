// The words and phrases of a list being built, in input order with their weights, kept in large
// blocks of their own: a list of a few hundred thousand words costs a few block allocations, not
// one heap allocation per word (whose frees would make the allocator sort them out all at once),
// and the blocks are given back one by one as the build passes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordform {

class phrase_store {
public:
    phrase_store() = default;
    ~phrase_store();
    phrase_store(const phrase_store&) = delete;
    phrase_store& operator=(const phrase_store&) = delete;

    void append(int32_t weight, const std::u16string& units);
    bool empty() const { return m_count == 0; }

    // Reads the phrases in input order; each block is given back once it has been read.
    // False when there is none left.
    bool take_next(int32_t& weight, std::u16string& units);

private:
    struct block {
        uint8_t* bytes;
        size_t size;
        size_t used;
    };

    std::vector<block> m_blocks;
    size_t m_count = 0;
    size_t m_read_block = 0;
    size_t m_read_at = 0;
};

}  // namespace wordform
