#pragma once
// Byte frequencies of the patterns and the symbol codes derived from them: the most
// frequent bytes get the smallest codes, which keeps the interleaved table dense.
#include <array>
#include <cstdint>

namespace pattern {

// Codes 0..2 name a state's own cells (base, records, outputs); pattern bytes start here.
constexpr unsigned kFirstSymbolCode = 3;
constexpr unsigned kMaxSymbolCode = kFirstSymbolCode + 255;

class sym_map {
public:
    struct freq {
        std::uint8_t byte;
        std::uint32_t count;
    };

    sym_map();

    void add_sym(unsigned char byte) { ++freqs_[byte].count; }
    // Assigns codes; equal counts are ordered by byte value so a list always gives one table.
    void build();
    void get_map(unsigned short* out) const;

    unsigned short code(unsigned char byte) const { return codes_[byte]; }
    // 3 + the number of distinct pattern bytes once built.
    std::uint32_t next_code() const { return next_code_; }

private:
    std::array<freq, 256> freqs_;
    std::array<unsigned short, 256> codes_{};
    std::uint32_t next_code_ = 0;
};

}  // namespace pattern
