// Conversion descriptors of one glibc conversion, kept for reuse: opening one costs far more
// than a short conversion, and a descriptor may serve only one conversion at a time.
#pragma once

#include <iconv.h>

#include <mutex>
#include <string>
#include <vector>

namespace charset {

class IconvPool {
public:
    IconvPool(std::string toCode, std::string fromCode);
    ~IconvPool();
    IconvPool(const IconvPool&) = delete;
    IconvPool& operator=(const IconvPool&) = delete;

    // A descriptor in its initial state, or (iconv_t)-1 when glibc cannot open the pair.
    iconv_t acquire();
    void release(iconv_t cd);

private:
    const std::string m_to;
    const std::string m_from;
    std::mutex m_lock;
    std::vector<iconv_t> m_idle;
};

// Holds one descriptor for the life of a conversion.
class IconvLease {
public:
    explicit IconvLease(IconvPool& pool) : m_pool(pool), m_cd(pool.acquire()) {}
    ~IconvLease() { m_pool.release(m_cd); }
    IconvLease(const IconvLease&) = delete;
    IconvLease& operator=(const IconvLease&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    IconvPool& m_pool;
    iconv_t m_cd;
};

}  // namespace charset
