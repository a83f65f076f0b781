#pragma once
// One zlib raw-deflate inflater (window bits -15), reset for every stream it decodes.

#include <cstddef>
#include <zlib.h>

namespace salvor {

class RawInflater {
public:
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Starts a new stream on `input`; `dict` (may be empty) is the history that the
    // stream's back-references may reach into.
    void restart(const unsigned char* input, std::size_t inputLen, const unsigned char* dict,
                 std::size_t dictLen);

    // One inflate call into `out`; answers zlib's result and sets `produced`.
    int step(unsigned char* out, std::size_t room, std::size_t& produced);

    // Bytes of the current input that zlib has taken.
    std::size_t consumed() const;
    bool inputLeft() const;
    const char* message() const;

private:
    void feed();

    z_stream m_strm;
    const unsigned char* m_input = nullptr;
    std::size_t m_inputLen = 0;
    std::size_t m_fed = 0;
};

}  // namespace salvor
