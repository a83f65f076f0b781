/*
 * Wraps one zlib inflate state that is set up once and reset for each stream. It feeds that state
 * its input in slices that zlib's 32-bit counters can hold, and tracks how much of the whole input
 * zlib has taken.
 */
#include "ports/salvor/RawInflater.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace salvor {

RawInflater::RawInflater()
{
    // Zeroed allocator fields make zlib use its own allocation.
    std::memset(&m_strm, 0, sizeof(m_strm));
    // Negative window bits select raw deflate, so no zlib or gzip wrapper is expected.
    const int rc = inflateInit2(&m_strm, -MAX_WBITS);
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (rc != Z_OK) {
        throw std::runtime_error("zlib inflate initialisation failed");
    }
}

RawInflater::~RawInflater() { inflateEnd(&m_strm); }

void RawInflater::restart(const unsigned char* input, std::size_t inputLen,
                          const unsigned char* dict, std::size_t dictLen)
{
    inflateReset(&m_strm);
    m_input = input;
    m_inputLen = inputLen;
    m_fed = 0;
    // Cleared so that the next feed() starts on the new input rather than on what is left of the
    // old one.
    m_strm.next_in = nullptr;
    m_strm.avail_in = 0;
    if (dictLen > 0 &&
        inflateSetDictionary(&m_strm, dict, static_cast<uInt>(dictLen)) == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
}

// zlib counts input in 32 bits; a longer input is handed over in slices.
void RawInflater::feed()
{
    if (m_strm.avail_in > 0 || m_fed == m_inputLen) {
        return;
    }
    // For example, a 5 GiB input goes over as UINT_MAX bytes, then the rest once zlib has used
    // those up.
    const std::size_t slice = std::min<std::size_t>(m_inputLen - m_fed, UINT_MAX);
    m_strm.next_in = const_cast<Bytef*>(m_input + m_fed);
    m_strm.avail_in = static_cast<uInt>(slice);
    m_fed += slice;
}

int RawInflater::step(unsigned char* out, std::size_t room, std::size_t& produced)
{
    feed();
    m_strm.next_out = out;
    m_strm.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&m_strm, Z_NO_FLUSH);
    // `produced` is set before a memory error is thrown.
    produced = room - m_strm.avail_out;
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return rc;
}

std::size_t RawInflater::consumed() const { return m_fed - m_strm.avail_in; }

bool RawInflater::inputLeft() const { return consumed() < m_inputLen; }

const char* RawInflater::message() const { return m_strm.msg != nullptr ? m_strm.msg : ""; }

}  // namespace salvor
