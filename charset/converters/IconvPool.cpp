#include "charset/converters/IconvPool.h"

#include <utility>

namespace charset {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
// Descriptors kept idle per conversion: enough for the runtime's async threads at once.
const std::size_t kMaxIdle = 64;

}  // namespace

IconvPool::IconvPool(std::string toCode, std::string fromCode)
    : m_to(std::move(toCode)), m_from(std::move(fromCode))
{
}

IconvPool::~IconvPool()
{
    for (iconv_t cd : m_idle)
        iconv_close(cd);
}

iconv_t IconvPool::acquire()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_idle.empty()) {
            iconv_t cd = m_idle.back();
            m_idle.pop_back();
            return cd;
        }
    }
    return iconv_open(m_to.c_str(), m_from.c_str());
}

void IconvPool::release(iconv_t cd)
{
    if (cd == kNoDescriptor)
        return;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_idle.size() < kMaxIdle) {
            m_idle.push_back(cd);
            return;
        }
    }
    iconv_close(cd);
}

}  // namespace charset
